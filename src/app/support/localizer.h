#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace quorvel {

// User-visible texts: each is an English key looked up in the shipped tables (Qt translations
// under the one context "Quorvel"); a key with no entry is its own text. Keys that name macOS
// things get their Linux wording from the English table.
class Localizer {
 public:
  // Installs the English table, then the user's language over it (searched first), so a text
  // missing from the user's table falls back to Linux English. Call once, before any lookup.
  static void install(QCoreApplication& app);

  static QString tr(const char* key);

  // Looks `key` up, then fills each "%@" (a text) and "%lld" (an integer, given as text) with
  // the next of `args`, in one pass: a value holding "%@" or "%1" is never expanded again. A
  // placeholder without a value stays as it is.
  static QString format(const char* key, const QStringList& args);

  // Fills the placeholders of an already looked-up text.
  static QString fill(const QString& text, const QStringList& args);
};

}  // namespace quorvel
