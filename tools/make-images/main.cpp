// Writes the program's pictures into a folder as PNG files, for the README and the packages. The
// pictures come from the same code the program draws them with, so the files can always be made anew.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <utility>

#include "resources/Images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-images FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.exists() && !QDir().mkpath(folder.path())) {
    std::fprintf(stderr, "make-images: cannot make %s\n", argv[1]);
    return 1;
  }
  const std::pair<const char*, QImage> pictures[] = {
      {"play.png", images::playGlyph()},
      {"stop.png", images::stopGlyph()},
      {"rew.png", images::rewGlyph()},
      {"norrick.png", images::applicationIcon()},
      {"about.png", images::aboutPicture()},
  };
  for (const auto& [name, image] : pictures) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "make-images: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
