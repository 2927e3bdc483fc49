// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program asks of the desktop: open an address (web page, mail)
// with the user's chosen program, and start another program. Neither goes
// through a shell, so an address from a file cannot become a command.
// Tests put recorders in place of both.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace tarvik::desktop {

using UrlOpener = std::function<void(const QString& address)>;
using ProgramStarter = std::function<bool(const QString& program, const QStringList& args)>;

// What an address from the Link menu means: an absolute URL as it is, a
// local path (absolute, or relative to the current directory and there) as
// a file URL, a bare host name with an optional port and path
// ("www.example.com/page") as http. Anything else: an invalid URL.
QUrl address_url(const QString& address);
// Hands the address, as address_url reads it, to the desktop's opener; one
// that means nothing is dropped. Failures are not reported.
void open_address(const QString& address);
// Starts program detached, with args as separate arguments. False when it
// could not be started.
bool start_program(const QString& program, const QStringList& args = {});

// The first executable among candidates, or empty.
QString first_executable(const QStringList& candidates);

// Hostpeek beside this program, else in the current directory, else on
// PATH (an installed Tarvik lives in /usr/games, Hostpeek in /usr/bin);
// nothing when there is none.
void start_hostpeek();
// The desktop's network connection editor, when it is installed.
void start_connection_editor();

// Replace the real opener and starter; an empty function restores them.
void set_url_opener(UrlOpener opener);
void set_program_starter(ProgramStarter starter);

}  // namespace tarvik::desktop
