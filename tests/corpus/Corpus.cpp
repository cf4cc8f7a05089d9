/*
 * Builds WAV files in memory as byte strings, chunk by chunk, and pairs each with the outcome a
 * player must show for it. Small helpers make the chunks and fill in a case for each outcome, and
 * one long function strings them into the list. The list is made on the first request and kept, so
 * looking up a case by name and writing the files to disk work on the same bytes. A plain file of
 * a given tone can also be had without going through the list.
 */
#include "corpus/Corpus.h"

#include <fstream>
#include <stdexcept>

namespace corpus {
namespace {

// Without a frame count the tone lasts a fifth of a second, for example 9,600 frames at 48,000 Hz.
// The default is -1 and not 0, because 0 is a length a case may ask for.
Tone tone(SampleKind kind, int rate, int channels, std::int64_t frames = -1) {
  return Tone{kind, rate, channels, frames >= 0 ? frames : rate / 5};
}

std::string dataChunk(const Tone& t) { return chunk("data", toneSamples(t)); }

// The everyday file: a plain format chunk and the data.
std::string plainWave(const Tone& t) { return riffWave(chunk("fmt ", fmtPayload(t.kind, t.channels, t.rate)) + dataChunk(t)); }

// The chunk holds the frame count, not the byte count, in 32 bits.
std::string factChunk(const Tone& t) { return chunk("fact", le32(static_cast<std::uint32_t>(t.frames))); }

std::string infoList(const std::string& title) {
  // A LIST/INFO chunk whose title has an odd length, so both the sub-chunk and the list need pads.
  return chunk("LIST", "INFO" + chunk("INAM", title + '\0'));
}

CorpusCase plays(std::string name, std::string what, Tone t, std::string bytes) {
  CorpusCase c;
  // The file name is built first because the next line moves the name away.
  c.fileName = name + ".wav";
  c.name = std::move(name);
  c.what = std::move(what);
  c.tone = t;
  c.bytes = std::move(bytes);
  c.outcome = Outcome::Plays;
  return c;
}

// The tone passed in is what can be heard from the bytes present, which may be shorter than the
// tone the file was cut from.
CorpusCase partly(std::string name, std::string what, Tone soundingPart, std::string bytes) {
  CorpusCase c = plays(std::move(name), std::move(what), soundingPart, std::move(bytes));
  c.outcome = Outcome::PlaysWhatIsThere;
  return c;
}

// A refused file has no sound to compare, so its tone stays at the defaults; the words are what
// the test looks for in the message.
CorpusCase refused(std::string name, std::string what, std::vector<std::string> words, std::string bytes) {
  CorpusCase c = plays(std::move(name), std::move(what), Tone{}, std::move(bytes));
  c.outcome = Outcome::Refused;
  c.reasonWords = std::move(words);
  return c;
}

// The corpus tests take their parameters from this list, so a case added here is run without
// further registration. Its name becomes both a test name and a file name, so it must be unique
// and keep to letters, digits and underscores.
std::vector<CorpusCase> makeCases() {
  std::vector<CorpusCase> cases;

  // ---- sound files in every coding, rate and channel count ----
  struct Variant {
    const char* name;
    SampleKind kind;
    int rate, channels;
  };
  for (const Variant& v : {Variant{"u8_mono_8k", SampleKind::U8, 8000, 1},
                           Variant{"s16_stereo_44k1", SampleKind::S16, 44100, 2},
                           Variant{"s16_stereo_48k", SampleKind::S16, 48000, 2},
                           Variant{"s24_stereo_48k", SampleKind::S24, 48000, 2},
                           Variant{"s32_mono_96k", SampleKind::S32, 96000, 1},
                           Variant{"s24_mono_22k05", SampleKind::S24, 22050, 1},
                           Variant{"f32_stereo_48k", SampleKind::F32, 48000, 2},
                           Variant{"f64_stereo_192k", SampleKind::F64, 192000, 2},
                           Variant{"s16_3ch_32k", SampleKind::S16, 32000, 3}}) {
    const Tone t = tone(v.kind, v.rate, v.channels);
    std::string body = chunk("fmt ", fmtPayload(t.kind, t.channels, t.rate));
    if (isFloat(t.kind)) body += factChunk(t);  // non-PCM formats carry a fact chunk
    cases.push_back(plays(v.name, "plain format chunk", t, riffWave(body + dataChunk(t))));
  }

  {
    // The mask has one bit for each speaker: 0x63F sets eight, matching the 8 channels.
    const Tone t = tone(SampleKind::S16, 48000, 8);
    cases.push_back(plays("extensible_s16_8ch_48k", "WAVE_FORMAT_EXTENSIBLE, 7.1 channel mask", t,
                          riffWave(chunk("fmt ", fmtExtensiblePayload(t.kind, 8, t.rate, 0x63F)) + dataChunk(t))));
  }
  {
    // 0x3F sets six bits for the 6 channels.
    const Tone t = tone(SampleKind::S24, 44100, 6);
    cases.push_back(plays("extensible_s24_6ch_44k1", "WAVE_FORMAT_EXTENSIBLE, 5.1 channel mask", t,
                          riffWave(chunk("fmt ", fmtExtensiblePayload(t.kind, 6, t.rate, 0x3F)) + dataChunk(t))));
  }
  {
    const Tone t = tone(SampleKind::F32, 48000, 2);
    cases.push_back(plays("extensible_f32_stereo_48k", "WAVE_FORMAT_EXTENSIBLE with a float sub-format", t,
                          riffWave(chunk("fmt ", fmtExtensiblePayload(t.kind, 2, t.rate, 0x3)) + factChunk(t) +
                                   dataChunk(t))));
  }
  {
    // The history is 29 bytes with its CR and LF. As bext stands ahead of the format chunk, a
    // reader that misjudges where it ends does not find the format.
    const Tone t = tone(SampleKind::S16, 48000, 2);
    cases.push_back(plays("bwf_bext", "broadcast WAVE: a bext chunk with an odd-length coding history", t,
                          riffWave(chunk("bext", bextPayload("Station ident", "A=PCM,F=48000,W=16,M=stereo\r\n")) +
                                   chunk("fmt ", fmtPayload(t.kind, 2, t.rate)) + dataChunk(t))));
  }
  {
    const Tone t = tone(SampleKind::S16, 48000, 2);
    const std::string samples = toneSamples(t);
    const std::string fmt = fmtPayload(t.kind, 2, t.rate);
    const std::uint64_t riffSize = 4 + 36 + 8 + 24 + 8 + samples.size() + 8;
    cases.push_back(plays("rf64", "RF64 with honest 64-bit sizes in its ds64 chunk", t,
                          rf64Wave(fmt, samples, riffSize, samples.size(), static_cast<std::uint64_t>(t.frames))));
  }

  // ---- unusual layouts that are still sound ----
  {
    // The 13 bytes of JUNK need a pad byte; a reader that forgets it looks for every later chunk
    // one byte too early. The cue chunk holds just a count of 0.
    const Tone t = tone(SampleKind::S16, 44100, 2);
    cases.push_back(plays("chunks_unusual_order",
                          "JUNK of odd size first, then fmt, cue, LIST, data, and a chunk after the data", t,
                          riffWave(chunk("JUNK", std::string(13, 'j')) + chunk("fmt ", fmtPayload(t.kind, 2, t.rate)) +
                                   chunk("cue ", le32(0)) + infoList("Odd") + dataChunk(t) + infoList("After"))));
  }
  {
    const Tone t = tone(SampleKind::S16, 48000, 1);
    cases.push_back(plays("list_before_fmt", "a LIST/INFO chunk before the format chunk", t,
                          riffWave(infoList("Title") + chunk("fmt ", fmtPayload(t.kind, 1, t.rate)) + dataChunk(t))));
  }
  {
    // 1,601 one-byte frames replace the default 1,600 to make the data size odd. The pad byte must
    // not be played as a frame 1,602.
    const Tone t = tone(SampleKind::U8, 8000, 1, 1601);
    cases.push_back(plays("odd_data_size_padded", "an odd-sized data chunk, its pad byte, then a LIST chunk", t,
                          riffWave(chunk("fmt ", fmtPayload(t.kind, 1, t.rate)) + dataChunk(t) + infoList("Tail"))));
  }
  {
    // One frame at 48,000 Hz comes to 0 ms in whole milliseconds, yet the file must open and play.
    const Tone t = tone(SampleKind::S16, 48000, 2, 1);
    cases.push_back(plays("one_frame", "a single frame of sound", t, plainWave(t)));
  }
  {
    // An explicit 0, which the helper keeps instead of using its default length. The file must
    // open, not be refused as empty.
    const Tone t = tone(SampleKind::S16, 48000, 2, 0);
    cases.push_back(plays("zero_frames", "a data chunk of no bytes", t, plainWave(t)));
  }

  // ---- damaged files that still hold sound: played as far as they are sound ----
  {
    // Of 9,600 frames 4,800 are kept. At 4 bytes a frame the cut falls after 44 + 19,200 = 19,244
    // bytes, while the header still announces all 38,400 bytes of data.
    const Tone whole = tone(SampleKind::S16, 48000, 2);
    Tone there = whole;
    there.frames = whole.frames / 2;
    const std::string full = plainWave(whole);
    // 12 bytes of RIFF and WAVE, 24 of format chunk with its 16-byte payload, and 8 of data chunk
    // header. A longer format payload would shift the cut.
    const std::size_t header = 44;
    cases.push_back(partly("truncated_mid_data", "cut off half way through its data; the sizes say more", there,
                           full.substr(0, header + static_cast<std::size_t>(there.frames) * 4)));
  }
  {
    // The file holds 38,400 bytes of samples and claims 384,000. All its frames are there, so the
    // expected tone is the full one.
    const Tone t = tone(SampleKind::S16, 48000, 2);
    const std::string samples = toneSamples(t);
    cases.push_back(partly("data_longer_than_file", "the data chunk claims ten times what the file holds", t,
                           riffWave(chunk("fmt ", fmtPayload(t.kind, 2, t.rate)) +
                                    chunkWithSize("data", static_cast<std::uint32_t>(samples.size() * 10), samples))));
  }
  {
    const Tone t = tone(SampleKind::S16, 48000, 2);
    const std::string samples = toneSamples(t);
    // The RIFF header is written out by hand so that its size field can disagree with the content.
    std::string bytes = "RIFF" + le32(0xFFFFFFFFu) + "WAVE" + chunk("fmt ", fmtPayload(t.kind, 2, t.rate)) +
                        chunkWithSize("data", 0xFFFFFFFFu, samples);
    cases.push_back(partly("riff_claims_4gb", "RIFF and data sizes at their 32-bit maximum", t, bytes));
  }
  {
    // A recorder writes its header first with the sizes at 0 and fills them in when it stops; one
    // that never stopped leaves them so. The sound runs to the end of the file.
    const Tone t = tone(SampleKind::S16, 48000, 2);
    // Unlike zero_frames, samples follow the zero data size, so the expected outcome is the whole
    // tone and not an empty sound.
    std::string bytes = "RIFF" + le32(0) + "WAVE" + chunk("fmt ", fmtPayload(t.kind, 2, t.rate)) +
                        chunkWithSize("data", 0, toneSamples(t));
    cases.push_back(plays("recorder_sizes_zero", "RIFF and data sizes left at 0 by a recorder that never finished",
                          t, bytes));
  }
  {
    const Tone t = tone(SampleKind::S16, 48000, 2);
    const std::string samples = toneSamples(t);
    // The shift needs a 64-bit operand, as 2 to the power 41 does not fit in 32 bits. Dividing by
    // 4 bytes a frame gives the matching frame count.
    const std::uint64_t terabytes = std::uint64_t{1} << 41;
    cases.push_back(partly("rf64_claims_terabytes", "RF64 whose ds64 chunk claims 2 TiB of data", t,
                           rf64Wave(fmtPayload(t.kind, 2, t.rate), samples, terabytes + 80, terabytes, terabytes / 4)));
  }

  // ---- files that are not sound: refused with a message ----
  const std::vector<std::string> notSound{"not a sound file"};
  // An empty file has a message of its own, so the words differ from the general ones.
  cases.push_back(refused("zero_bytes", "a file of no bytes", {"empty"}, ""));
  // The same header as recorder_sizes_zero but with no samples behind it: with nothing to run on
  // to, the file is refused.
  cases.push_back(refused("recorder_sizes_zero_no_sound", "an unfinished recording's header and nothing after it",
                          {"holds no sound"},
                          "RIFF" + le32(0) + "WAVE" + chunk("fmt ", fmtPayload(SampleKind::S16, 2, 48000)) +
                              chunkWithSize("data", 0, "")));
  cases.push_back(refused("text_named_wav", "a text file named .wav", notSound,
                          "Running order for the breakfast show\n1. Jingle\n2. News\n"));
  {
    // 30 bytes leave the 12 of RIFF and WAVE, the 8 of the chunk header and only 10 of the 16
    // format bytes.
    const std::string full = plainWave(tone(SampleKind::S16, 48000, 2));
    cases.push_back(refused("truncated_header", "cut off inside its format chunk", notSound, full.substr(0, 30)));
  }
  {
    const Tone t = tone(SampleKind::S16, 48000, 2);
    cases.push_back(refused("no_fmt_chunk", "RIFF/WAVE with a data chunk and no format chunk", notSound,
                            riffWave(infoList("Nothing") + dataChunk(t))));
  }
  {
    // Only the channel count is wrong. The byte rate still equals 48,000 times the block align of
    // 4, so no other field gives cause to refuse.
    const Tone t = tone(SampleKind::S16, 48000, 2);
    cases.push_back(refused("zero_channels", "a format chunk with no channels", notSound,
                            riffWave(chunk("fmt ", fmtPayloadRaw(1, 0, 48000, 192000, 4, 16)) + dataChunk(t))));
  }
  {
    // The byte rate is 0 as well, since it is the rate times the block align.
    const Tone t = tone(SampleKind::S16, 48000, 2);
    cases.push_back(refused("zero_sample_rate", "a format chunk with a sample rate of 0", notSound,
                            riffWave(chunk("fmt ", fmtPayloadRaw(1, 2, 0, 0, 4, 16)) + dataChunk(t))));
  }
  {
    const Tone t = tone(SampleKind::S16, 48000, 2);
    cases.push_back(refused("unknown_format_tag", "a format tag no decoder knows (0x1234)", notSound,
                            riffWave(chunk("fmt ", fmtPayloadRaw(0x1234, 2, 48000, 192000, 4, 16)) + dataChunk(t))));
  }
  {
    // Here the format chunk exists but has nothing in it, whereas no_fmt_chunk lacks it
    // altogether.
    const Tone t = tone(SampleKind::S16, 48000, 2);
    cases.push_back(refused("empty_fmt_chunk", "a format chunk of no bytes", notSound,
                            riffWave(chunk("fmt ", "") + dataChunk(t))));
  }
  {
    // The right block align is 4, two channels of 2 bytes. The case expects the whole tone all the
    // same, so the wrong value must not decide how frames are cut.
    const Tone t = tone(SampleKind::S16, 48000, 2);
    cases.push_back(plays("absurd_block_align", "a block align of 65535 for 16-bit stereo", t,
                          riffWave(chunk("fmt ", fmtPayloadRaw(1, 2, 48000, 192000, 65535, 16)) + dataChunk(t))));
  }
  {
    // Such a frame would take 131,070 bytes, too many for the 16-bit block align, and its byte
    // rate would overflow 32 bits, so both fields stand at their maximum.
    const Tone t = tone(SampleKind::S16, 48000, 2);
    cases.push_back(refused("absurd_channel_count", "65535 channels", notSound,
                            riffWave(chunk("fmt ", fmtPayloadRaw(1, 65535, 48000, 0xFFFFFFFFu, 0xFFFF, 16)) +
                                     dataChunk(t))));
  }
  {
    // The frame count is given because the default, a fifth of the rate, would be 0 frames at 1
    // Hz. The file is well formed, so the message must speak of the rate.
    cases.push_back(refused("sample_rate_1hz", "a sample rate of 1 Hz: eight frames that would last eight seconds",
                            {"rate"}, plainWave(tone(SampleKind::S16, 1, 1, 8))));
  }
  // The sample rates a file may have, 1 kHz to 768 kHz, at their bounds and beyond.
  cases.push_back(refused("sample_rate_999", "a sample rate of 999 Hz, just below the lowest", {"999 Hz", "below"},
                          plainWave(tone(SampleKind::S16, 999, 1))));
  // The lower bound itself is accepted, one hertz above the refused case before it.
  cases.push_back(plays("sample_rate_1k", "a sample rate of 1 kHz, the lowest", tone(SampleKind::S16, 1000, 1),
                        plainWave(tone(SampleKind::S16, 1000, 1))));
  cases.push_back(plays("sample_rate_768k", "a sample rate of 768 kHz, the highest", tone(SampleKind::S16, 768000, 2),
                        plainWave(tone(SampleKind::S16, 768000, 2))));
  // A fiftieth of a second, 15,360 frames, is enough for a file that is refused, and keeps it a
  // tenth of the default size.
  cases.push_back(refused("sample_rate_768k1", "a sample rate of 768001 Hz, just above the highest",
                          {"768001 Hz", "above"}, plainWave(tone(SampleKind::S16, 768001, 2, 768001 / 50))));
  cases.push_back(refused("sample_rate_2m8", "a sample rate of 2.8224 MHz", {"2822400 Hz", "above"},
                          plainWave(tone(SampleKind::S16, 2822400, 1, 2822400 / 20))));
  {
    // Accepted by the file library, and once opened as a sound of 0 ms whose resampler took seconds
    // to set up at every Load, Play and Rew.
    const Tone t = tone(SampleKind::S16, 48000, 2);
    // 0x7FFFFFFF is the largest signed 32-bit rate, so the message can still name it. The byte
    // rate is the low 32 bits of four times that.
    cases.push_back(refused("sample_rate_2g", "a sample rate of 2147483647 Hz", {"2147483647 Hz", "above"},
                            riffWave(chunk("fmt ", fmtPayloadRaw(1, 2, 0x7FFFFFFFu, 0xFFFFFFFCu, 4, 16)) +
                                     dataChunk(t))));
  }
  {
    const Tone t = tone(SampleKind::S16, 48000, 2);
    // As a signed 32-bit number this rate would read as -1, and the case expects the general
    // refusal, not a message naming the rate.
    cases.push_back(refused("sample_rate_4ghz", "a sample rate of 4294967295 Hz", notSound,
                            riffWave(chunk("fmt ", fmtPayloadRaw(1, 2, 0xFFFFFFFFu, 0xFFFFFFFCu, 4, 16)) +
                                     dataChunk(t))));
  }
  return cases;
}

}  // namespace

// Puts the chunks together as the first group of cases does, with the fact chunk ahead of the data
// for float samples.
std::string soundFile(const Tone& t) {
  std::string body = chunk("fmt ", fmtPayload(t.kind, t.channels, t.rate));
  if (isFloat(t.kind)) body += factChunk(t);
  return riffWave(body + dataChunk(t));
}

// The list is built on the first call and lives until the program ends, so references to its cases
// stay valid and callers at start-up do not depend on initialization order.
const std::vector<CorpusCase>& corpusCases() {
  static const std::vector<CorpusCase> cases = makeCases();
  return cases;
}

// Searches the list in order. An unknown name throws, so a misspelt one cannot pass for an empty
// case.
const CorpusCase& corpusCase(const std::string& name) {
  for (const auto& c : corpusCases())
    if (c.name == name) return c;
  throw std::out_of_range("no corpus case " + name);
}

// Binary mode keeps newline bytes as they are on every platform. If the file cannot be opened the
// stream is already in a failed state, the write does nothing and the result is false. No bytes at
// all still make an empty file, which zero_bytes needs.
bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush comes before the check because an error may show only when the buffered bytes go
  // out.
  return static_cast<bool>(out.flush());
}

// Files written before a failure stay in the folder.
bool writeCorpus(const std::string& folder) {
  for (const auto& c : corpusCases())
    if (!writeFile(folder + "/" + c.fileName, c.bytes)) return false;
  return true;
}

}  // namespace corpus
