// The widgets of a dialog made from its control table, shared by the control
// dialog and the I/O dialog.
#include "console/dialog_table_qt.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "base/qtext_qt.h"

// Turns table rows into placed Qt widgets. The caller's factory makes each widget, and the builder
// names, files and places it with the same unit conversion that sizes the window.
enum {
    DIALOG_FONT_PIXELS = 11,  // the 8-point dialog font at 96 dpi
};

QRect dialog_qt_rect(int x, int y, int w, int h)
{
    // Adding half the divisor first rounds to the nearest pixel: 16 x 15 units give 98 / 4 = 24 by
    // 199 / 8 = 24.
    return QRect((x * 6 + 2) / 4, (y * 13 + 4) / 8, (w * 6 + 2) / 4, (h * 13 + 4) / 8);
}

void dialog_qt_frame(QDialog *dialog, const char *caption, int width, int height)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(qt_text(caption));
    QFont font("Arial");
    font.setPixelSize(DIALOG_FONT_PIXELS);
    dialog->setFont(font);
    dialog->setFixedSize(dialog_qt_rect(0, 0, width, height).size());
}

void dialog_qt_build(const dialog_item *items, int count,
                     const std::function<QWidget *(const dialog_item &)> &make, QHash<int, QWidget *> *by_id)
{
    for (int i = 0; i < count; i++) {
        const dialog_item &item = items[i];
        QWidget *w = make(item);
        if (!w)
            continue;
        // Unaddressed rows share one id, so in the hash each would replace the one before; they
        // are still placed below.
        if (item.id != DIALOG_NO_ID) {
            w->setObjectName(QString::number(item.id));
            if (by_id)
                by_id->insert(item.id, w);
        }
        w->setGeometry(dialog_qt_rect(item.x, item.y, item.w, item.h));
    }
}

QLineEdit *dialog_qt_make_digits_edit(QWidget *parent, int max_chars,
                                      const std::function<void(QLineEdit *)> &on_enter)
{
    auto *edit = new QLineEdit(parent);
    // The pattern also matches empty text, so Enter in an empty box still emits returnPressed,
    // which QLineEdit withholds while its validator finds the text unacceptable.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    edit->setMaxLength(max_chars);
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit, on_enter] { on_enter(edit); });
    return edit;
}

QPushButton *dialog_qt_make_button(const dialog_item &item, QWidget *parent, const std::function<void()> &on_click)
{
    auto *button = new QPushButton(qt_text(item.text), parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then click
    // one.
    button->setAutoDefault(false);
    button->setDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, on_click);
    return button;
}
