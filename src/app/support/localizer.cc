/*
 * Loads Qt translation tables from resources and looks texts up under one context. fill replaces
 * placeholders in a single left-to-right scan of the text.
 */
#include "app/support/localizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quorvel {
namespace {

constexpr char kContext[] = "Quorvel";

// Installs every table of `language` the rooms ship (":/i18n/<room>_<language>.qm").
void installTables(QCoreApplication& app, const QString& language) {
  const QDir folder(QStringLiteral(":/i18n"));
  // Sorted by name, so tables install in a fixed order; Qt searches the last one installed first.
  const auto files = folder.entryList({QStringLiteral("*_%1.qm").arg(language)}, QDir::Files, QDir::Name);
  for (const QString& file : files) {
    // Parented to the app, so a loaded table lives as long as the app; a table that fails to load
    // is deleted at once.
    auto* translator = new QTranslator(&app);
    if (translator->load(folder.filePath(file))) {
      QCoreApplication::installTranslator(translator);
    } else {
      delete translator;
    }
  }
}

}  // namespace

void Localizer::install(QCoreApplication& app) {
  installTables(app, QStringLiteral("en"));
  // "de_AT" becomes "de"; an empty locale name or "C" leaves only the English tables.
  const QString language = QLocale().name().section(QLatin1Char('_'), 0, 0);
  if (!language.isEmpty() && language != QLatin1String("en") && language != QLatin1String("C")) {
    installTables(app, language);
  }
}

QString Localizer::tr(const char* key) { return QCoreApplication::translate(kContext, key); }

QString Localizer::format(const char* key, const QStringList& args) { return fill(tr(key), args); }

QString Localizer::fill(const QString& text, const QStringList& args) {
  static const QString kText = QStringLiteral("%@");
  static const QString kInteger = QStringLiteral("%lld");
  QString out;
  out.reserve(text.size());
  qsizetype next = 0;
  // Example: "%@ of %lld" with {"3", "5"} gives "3 of 5". With only {"3"}, the args run out, so
  // "%lld" is copied one character at a time, giving "3 of %lld".
  for (qsizetype i = 0; i < text.size();) {
    const bool isText = text.mid(i, kText.size()) == kText;
    const bool isInteger = !isText && text.mid(i, kInteger.size()) == kInteger;
    if ((isText || isInteger) && next < args.size()) {
      out += args[next++];
      i += isText ? kText.size() : kInteger.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace quorvel
