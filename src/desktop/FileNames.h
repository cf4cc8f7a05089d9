#pragma once
// A file's name as the system keeps it: bytes, which are UTF-8 on today's systems but not on shares
// written by older ones (Latin-1 and the like). Qt's own conversions replace bytes that are not UTF-8,
// so such a file could be neither shown whole nor opened again. Here UTF-8 is decoded, and each byte
// that is not part of valid UTF-8 is kept as a code point of its own (U+DC80 to U+DCFF, which no
// decoded text can hold), so that the name turns back into exactly its bytes. Any thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

QString fileNameFromBytes(QByteArrayView bytes);
QByteArray fileNameToBytes(const QString& name);

// The name for people: every byte that could not be decoded shown as the replacement character
// U+FFFD, marked rather than dropped.
QString shownFileName(const QString& name);

// A typed full path whose last part names no file in UTF-8 but does in Latin-1, as older systems
// wrote names (café.wav typed, "caf\xE9.wav" on the share): that file. Any other path as it is. Looks
// at the disk only for a last part with Latin-1 letters beyond ASCII.
QString existingSpelling(const QString& path);
