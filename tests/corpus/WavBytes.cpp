/*
 * Builds WAVE files from the inside out as byte strings: the integer writers feed the payload
 * builders, chunk() wraps a payload, and riffWave() or rf64Wave() puts the file header in front.
 * Sizes and format fields are written as given or computed from the arguments, and nothing is
 * checked for consistency. The functions share no state, so pieces can be joined in any order a
 * test wants.
 */
#include "corpus/WavBytes.h"

namespace corpus {

int bitsOf(SampleKind kind) noexcept {
  switch (kind) {
    case SampleKind::U8: return 8;
    case SampleKind::S16: return 16;
    case SampleKind::S24: return 24;
    case SampleKind::S32: return 32;
    case SampleKind::F32: return 32;
    case SampleKind::F64: return 64;
  }
  return 0;
}

bool isFloat(SampleKind kind) noexcept { return kind == SampleKind::F32 || kind == SampleKind::F64; }

std::string le16(std::uint32_t value) {
  std::string out(2, '\0');
  for (int i = 0; i < 2; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

std::string le32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

std::string le64(std::uint64_t value) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// The id is cut at four characters but not filled up, so a short one needs its own space, as in
// "fmt ", or the size field moves forward.
std::string chunkWithSize(const std::string& id, std::uint32_t declaredSize, const std::string& payload) {
  std::string out = id.substr(0, 4) + le32(declaredSize) + payload;
  // Padding follows the real payload, not declaredSize, and is not counted in the size field: 3
  // bytes under their true size are declared as 3 and the chunk takes 8 + 3 + 1 = 12.
  if (payload.size() % 2 != 0) out += '\0';
  return out;
}

std::string chunk(const std::string& id, const std::string& payload) {
  return chunkWithSize(id, static_cast<std::uint32_t>(payload.size()), payload);
}

std::string fmtPayloadRaw(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t byteRate,
                          std::uint16_t blockAlign, std::uint16_t bits) {
  return le16(tag) + le16(channels) + le32(rate) + le32(byteRate) + le16(blockAlign) + le16(bits);
}

namespace {

struct Layout {
  std::uint16_t channels, blockAlign, bits;
  std::uint32_t rate, byteRate;
};

Layout layoutOf(SampleKind kind, int channels, int rate) {
  const auto bits = static_cast<std::uint16_t>(bitsOf(kind));
  // Bytes in one frame over all channels: stereo S24 gives 2 * 24 / 8 = 6, and at 48000 Hz a byte
  // rate of 288000.
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  return {static_cast<std::uint16_t>(channels), align, bits, static_cast<std::uint32_t>(rate),
          static_cast<std::uint32_t>(rate) * align};
}

}  // namespace

std::string fmtPayload(SampleKind kind, int channels, int rate) {
  const Layout l = layoutOf(kind, channels, rate);
  const std::uint16_t tag = isFloat(kind) ? 3 : 1;
  std::string out = fmtPayloadRaw(tag, l.channels, l.rate, l.byteRate, l.blockAlign, l.bits);
  if (isFloat(kind)) out += le16(0);  // cbSize: non-PCM formats carry it
  return out;
}

std::string fmtExtensiblePayload(SampleKind kind, int channels, int rate, std::uint32_t channelMask) {
  const Layout l = layoutOf(kind, channels, rate);
  // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: the format code, then a fixed tail.
  static const char kGuidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
  // The length 14 is passed because the tail begins with zero bytes, at which a plain C-string
  // conversion would stop. With the 2-byte code it makes the 16-byte GUID.
  const std::string guid = le16(isFloat(kind) ? 3 : 1) + std::string(kGuidTail, 14);
  // The 22 counts what follows it: 2 bytes of valid bits, 4 of channel mask and 16 of GUID. With
  // the 16 plain bytes and the count itself that makes 40.
  return fmtPayloadRaw(0xFFFE, l.channels, l.rate, l.byteRate, l.blockAlign, l.bits) + le16(22) + le16(l.bits) +
         le32(channelMask) + guid;
}

std::string riffWave(const std::string& body) {
  // The size counts "WAVE" and the body but not the 8 bytes of "RIFF" and the size itself, so an
  // empty body gives 4.
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + body.size())) + "WAVE" + body;
}

std::string rf64Wave(const std::string& fmt, const std::string& samples, std::uint64_t claimedRiffSize,
                     std::uint64_t claimedDataSize, std::uint64_t claimedFrames) {
  // The closing zero is the length of the table of further chunk sizes, here empty; the payload is
  // 8 + 8 + 8 + 4 = 28 bytes.
  const std::string ds64 = le64(claimedRiffSize) + le64(claimedDataSize) + le64(claimedFrames) + le32(0);
  std::string out = "RF64" + le32(0xFFFFFFFFu) + "WAVE" + chunk("ds64", ds64) + chunk("fmt ", fmt);
  out += "data" + le32(0xFFFFFFFFu) + samples;
  if (samples.size() % 2 != 0) out += '\0';
  return out;
}

std::string bextPayload(const std::string& description, const std::string& codingHistory) {
  // Cuts or zero-fills a text to exactly its width, since every later field is found by its
  // offset. A text that fills the width has no terminating zero.
  auto field = [](const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, '\0');
    return out;
  };
  // The texts take 338 bytes, the two halves of the 64-bit time reference 8 and the version 2;
  // with 64 + 10 + 180 that makes 602.
  std::string out = field(description, 256) + field("Norrick tests", 32) + field("CORPUS-0001", 32) +
                    field("2024-01-01", 10) + field("12:00:00", 8) + le32(48000) + le32(0) + le16(2) +
                    std::string(64, '\0')      // UMID
                    + std::string(10, '\0')    // loudness values
                    + std::string(180, '\0');  // reserved
  return out + codingHistory;
}

}  // namespace corpus
