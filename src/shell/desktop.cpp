// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace tarvik::desktop {
namespace {

// Made on first use and empty until set_url_opener is called; empty means the real desktop opener
// is used.
UrlOpener& url_opener() {
  static UrlOpener opener;
  return opener;
}

ProgramStarter& program_starter() {
  static ProgramStarter starter;
  return starter;
}

}  // namespace

QUrl address_url(const QString& address) {
  const QString a = address.trimmed();
  if (a.isEmpty()) return {};
  // The path is cleaned ("/a/../b" becomes "/b") but not checked for existence.
  if (a.startsWith('/')) return QUrl::fromLocalFile(QDir::cleanPath(a));
  QFileInfo local(a);
  if (local.exists()) return QUrl::fromLocalFile(local.absoluteFilePath());
  // Labels of letters, digits and hyphens, at least two of them; asked
  // first, since "host:8080/page" would also pass for a URL of scheme "host".
  static const QRegularExpression bare_host(
      QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+"
                     "(?::[0-9]{1,5})?(?:[/?#][^\\s]*)?$"));
  if (bare_host.match(a).hasMatch()) {
    QUrl http(QStringLiteral("http://") + a, QUrl::StrictMode);
    return http.isValid() ? http : QUrl();
  }
  // One letter before the colon is a drive, not a scheme.
  QUrl url(a, QUrl::StrictMode);
  // "C:/x" has a one-letter scheme and is refused; "mailto:a@b" passes unchanged.
  if (url.isValid() && !url.isRelative() && url.scheme().size() > 1) return url;
  return {};
}

void open_address(const QString& address) {
  const QUrl url = address_url(address);
  if (!url.isValid()) return;
  // A recorder, when one is set, gets the URL's string form and the desktop is not asked.
  if (url_opener())
    url_opener()(url.toString());
  else
    QDesktopServices::openUrl(url);
}

bool start_program(const QString& program, const QStringList& args) {
  // A starter, when one is set, replaces QProcess and its result is returned.
  if (program_starter()) return program_starter()(program, args);
  return QProcess::startDetached(program, args);
}

QString first_executable(const QStringList& candidates) {
  for (const QString& c : candidates) {
    QFileInfo info(c);
    // isFile rules out directories that carry the execute bit.
    if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
  }
  return {};
}

void set_url_opener(UrlOpener opener) { url_opener() = std::move(opener); }
void set_program_starter(ProgramStarter starter) { program_starter() = std::move(starter); }

void start_hostpeek() {
  // The places are tried in order: beside this program's binary, then the current directory, then
  // PATH.
  QString tool = first_executable(
      {QCoreApplication::applicationDirPath() + "/Hostpeek", QDir::current().filePath("Hostpeek")});
  if (tool.isEmpty()) tool = QStandardPaths::findExecutable("Hostpeek");
  if (!tool.isEmpty()) start_program(tool);
}

void start_connection_editor() {
  // When the tool is not found nothing happens, and the result of start_program is not used.
  QString tool = QStandardPaths::findExecutable("nm-connection-editor");
  if (!tool.isEmpty()) start_program(tool);
}

}  // namespace tarvik::desktop
