#pragma once
// Holds what is typed into an edit box to a number of CP932 bytes, the
// measure of the record's fields and of the files.
#include <QLineEdit>
#include <cstddef>

namespace tarvik {

// Cuts the box's text to its longest start whose CP932 form fits `bytes`,
// ending on a whole character, and keeps the cursor where it was (or at the
// new end). Meant for text the user has edited or committed.
void fit_to_cp932_bytes(QLineEdit* edit, std::size_t bytes);

}  // namespace tarvik
