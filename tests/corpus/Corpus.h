#pragma once
// The sound-file corpus: every WAV variant an operator may meet on a station's disk, sound or broken,
// made byte by byte at test time, each with what the player must make of it.
#include <string>
#include <vector>

#include "corpus/TestTone.h"

namespace corpus {

enum class Outcome {
  Plays,             // opens, and the whole tone plays
  PlaysWhatIsThere,  // opens, and plays the frames the file really holds (`tone.frames` of them)
  Refused,           // the open is refused with a message naming the file and the reason
};

struct CorpusCase {
  std::string name;      // an identifier: test names, file names
  std::string fileName;  // as written to disk
  std::string what;      // one line for people: what is odd about the file
  std::string bytes;
  Outcome outcome = Outcome::Plays;
  Tone tone;                               // the file's format and the frames it sounds
  std::vector<std::string> reasonWords;    // Refused: words the message holds, in any letter case
  std::string knownFault;  // set while the program still fails this case: what goes wrong
};

// The whole corpus, in a fixed order.
const std::vector<CorpusCase>& corpusCases();
const CorpusCase& corpusCase(const std::string& name);

// A plain sound file of the tone: format chunk, data chunk (a fact chunk for float samples).
std::string soundFile(const Tone& tone);

// Writes every case into `folder` (which must exist); returns false on the first failed write.
bool writeCorpus(const std::string& folder);
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace corpus
