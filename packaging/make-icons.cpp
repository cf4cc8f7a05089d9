// Writes the application icon into a hicolor icon theme tree at build time: the 32 x 32 picture from
// its pixel recipe, and larger sizes made from it by whole factors with every pixel repeated, so the
// menu shows the same sharp picture at any size.
//
//   make-icons OUTPUT_DIR NAME SIZE...   writes OUTPUT_DIR/SIZExSIZE/apps/NAME.png for each SIZE
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

#include "resources/Images.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR NAME SIZE...\n", argv[0]);
    return 2;
  }
  const QString outputDir = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  const QImage icon = images::applicationIcon();
  if (icon.isNull() || icon.width() != icon.height()) {
    std::fprintf(stderr, "make-icons: the application icon is not a square picture\n");
    return 1;
  }

  for (int i = 3; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
    if (!ok || size < icon.width() || size % icon.width() != 0) {
      std::fprintf(stderr, "make-icons: %s is not a whole multiple of %d\n", argv[i], icon.width());
      return 2;
    }
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outputDir).arg(size);
    const QString path = QStringLiteral("%1/%2.png").arg(folder, name);
    // No alpha channel: the icon has no transparent pixels.
    const QImage scaled = icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .convertToFormat(QImage::Format_RGB888);
    if (!QDir().mkpath(folder) || !scaled.save(path, "PNG")) {
      std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
