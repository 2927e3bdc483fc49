#include "shell/desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace tarvik::desktop {
namespace {

UrlOpener& url_opener() {
  static UrlOpener opener;
  return opener;
}

ProgramStarter& program_starter() {
  static ProgramStarter starter;
  return starter;
}

}  // namespace

void open_address(const QString& address) {
  QUrl url(address.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return;
  if (url_opener())
    url_opener()(url.toString());
  else
    QDesktopServices::openUrl(url);
}

bool start_program(const QString& program, const QStringList& args) {
  if (program_starter()) return program_starter()(program, args);
  return QProcess::startDetached(program, args);
}

QString first_executable(const QStringList& candidates) {
  for (const QString& c : candidates) {
    QFileInfo info(c);
    if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
  }
  return {};
}

void set_url_opener(UrlOpener opener) { url_opener() = std::move(opener); }
void set_program_starter(ProgramStarter starter) { program_starter() = std::move(starter); }

}  // namespace tarvik::desktop
