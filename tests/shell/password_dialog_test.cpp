// SPDX-License-Identifier: GPL-3.0-or-later
// Taking a password out of its box: the box is emptied, and the text it
// held is overwritten, not just let go.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QString>

#include "record/sjis.h"
#include "shell/input_limit.h"
#include "shell/password_dialog.h"
#include "support/qt_app.h"
#include "wire/tunables.h"

namespace tarvik {
namespace {

TEST(TakePassword, EmptiesTheBoxAndOverwritesWhatItHeld) {
  testing::qt_app();
  for (const char* typed : {"hiraku goma", "ひらけゴマ", ""}) {
    SCOPED_TRACE(typed);
    // A password box as the window has them, typed into key by key.
    QLineEdit box;
    box.setEchoMode(QLineEdit::Password);
    InputLimit limit(&box, [] { return net::kMaxPasswordBytes; });
    for (const QChar c : QString::fromUtf8(typed)) {
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(&box, &key);
    }
    const QString witness = box.text();  // shares the box's own text
    ASSERT_EQ(witness, QString::fromUtf8(typed));

    EXPECT_EQ(take_password(&box), sjis::from_utf8(typed));
    EXPECT_TRUE(box.text().isEmpty());
    EXPECT_FALSE(box.isUndoAvailable());
    EXPECT_EQ(witness, QString(witness.size(), QChar(0))) << "the box's text is still there";
  }
}

}  // namespace
}  // namespace tarvik
