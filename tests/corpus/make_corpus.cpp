// Writes the sound-file corpus into a folder: for a look at the files by hand, and as the fuzzer's
// seeds. Usage: make_corpus <folder>
#include <cstdio>

#include <sys/stat.h>

#include "corpus/Corpus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  ::mkdir(argv[1], 0755);
  if (!corpus::writeCorpus(argv[1])) {
    std::fprintf(stderr, "cannot write the corpus into %s\n", argv[1]);
    return 1;
  }
  for (const auto& c : corpus::corpusCases()) std::printf("%s\t%s\n", c.fileName.c_str(), c.what.c_str());
  return 0;
}
