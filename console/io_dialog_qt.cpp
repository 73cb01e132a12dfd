// The I/O dialog's Qt layer: builds dialog 1018 from its control table, answers
// the core's I/O hooks while it exists, turns clicks, focus changes and Enter
// into the core's events, and shows what the core says the controls and the
// display picture hold.
#include "console/io_dialog_qt.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include "base/clock.h"
#include "base/qtext_qt.h"
#include "base/ui.h"
#include "console/dialog_table_qt.h"
#include "console/io_dialog.h"

enum {
    INPUT_MAX_CHARS = 16,  // room beyond 65535, which the core refuses
};

static void io_qt_event(int id, int event, const char *text);

// A non-automatic check box drawn as one picture: a click is reported, and
// only the core's answer changes what it shows.
class PictureBox : public QAbstractButton {
public:
    PictureBox(int id, int face, QWidget *parent) : QAbstractButton(parent), id_(id), face_(face)
    {
        setCheckable(true);
        // A click takes the focus, as a button's does, so an input edit that
        // had it reports that it was left.
        setFocusPolicy(Qt::ClickFocus);
        connect(this, &QAbstractButton::clicked, this, [id] { io_qt_event(id, IE_CLICKED, nullptr); });
    }
    void show_face(int face)
    {
        if (face == face_)
            return;
        face_ = face;
        update();
    }
    int face() const { return face_; }

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QPixmap face(QString(":/%1.png").arg(face_));
        if (face.isNull())
            return;  // a missing picture leaves the control undrawn
        if (!edge_) {
            painter.drawPixmap(rect(), face);  // an indicator: one colour, any size
            return;
        }
        // A key: its face at its own size, centred in the static edge, pressed
        // in while the mouse holds it down.
        QPoint at((width() - face.width()) / 2, (height() - face.height()) / 2);
        if (isDown())
            at += QPoint(1, 1);
        painter.drawPixmap(at, face);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

public:
    bool edge_ = false;  // keypad keys sit in a static edge

private:
    int id_;
    int face_;
};

// The display picture: the core's surface, copied in one draw. The surface is
// three bytes a pixel; drawing that on the screen would have the toolkit
// convert the whole picture, on a pool of threads, at every paint, so it is
// converted here once each time it changes. The opening takes the surface
// first once the core has drawn it.
class DisplayPicture : public QFrame {
public:
    explicit DisplayPicture(QWidget *parent)
        : QFrame(parent), picture_(IO_PICTURE_WIDTH, IO_PICTURE_HEIGHT, QImage::Format_RGB32)
    {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    void take_surface()
    {
        const uint8_t *surface = io_dialog_surface();
        for (int y = 0; y < IO_PICTURE_HEIGHT; y++) {
            const uint8_t *from = surface + (size_t)y * IO_SURFACE_WIDTH * 3;
            QRgb *to = reinterpret_cast<QRgb *>(picture_.scanLine(y));
            for (int x = 0; x < IO_PICTURE_WIDTH; x++, from += 3)
                to[x] = qRgb(from[0], from[1], from[2]);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.setClipRect(contentsRect());
        painter.drawImage(contentsRect().topLeft(), picture_);
    }

private:
    QImage picture_;
};

class IoDialog : public QDialog {
public:
    explicit IoDialog(QWidget *owner) : QDialog(owner) {}
    ~IoDialog() override;

protected:
    // Escape and the close box both come as "Uzavřít".
    void reject() override { io_qt_event(IO_CLOSE, IE_CLICKED, nullptr); }
    bool eventFilter(QObject *watched, QEvent *event) override;
};

static struct {
    QPointer<IoDialog> dialog;
    DisplayPicture *picture;
    QHash<int, QWidget *> controls;  // by number; valid while `dialog` is
} iq;

QDialog *io_dialog_window(void)
{
    return iq.dialog;
}

static QWidget *io_qt_widget(int id)
{
    return iq.dialog ? iq.controls.value(id, nullptr) : nullptr;
}

// Shows what the core changed since the last look: numbers in the edits,
// states and pictures on the indicators.
static void io_qt_show_changes(void)
{
    for (int i = 0; i < io_dialog_item_count; i++) {
        int id = io_dialog_items[i].id;
        if (!io_dialog_take_change(id))
            continue;
        int known;
        uint16_t value;
        if (!io_dialog_shown(id, &known, &value))
            continue;
        QWidget *w = io_qt_widget(id);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            QString text = known ? QString::number(value) : QString();
            if (edit->text() != text)  // most answers repeat what the edit shows
                edit->setText(text);
        } else if (auto *box = dynamic_cast<PictureBox *>(w)) {
            box->setChecked(value != 0);
            box->show_face(io_dialog_face(id));
        }
    }
}

static void io_qt_repaint_picture(void)
{
    if (iq.picture)
        iq.picture->take_surface();
}

static int io_qt_exists(void) { return iq.dialog != nullptr; }

// The picture is repainted when a display answer changed it; the core's
// once-a-second repaint would only copy the same pixels again.
static void io_qt_timer(uint32_t now)
{
    (void)io_dialog_timer(now);
}

static int io_qt_request(uint32_t now) { return io_dialog_request(now); }

static void io_qt_response(void)
{
    if (io_dialog_response())
        io_qt_repaint_picture();
    io_qt_show_changes();
}

static void io_qt_install_hooks(int on)
{
    ui_hooks hooks = {};
    hooks.io_exists = io_qt_exists;
    hooks.io_timer = io_qt_timer;
    hooks.io_request = io_qt_request;
    hooks.io_response = io_qt_response;
    if (on)
        ui_install(&hooks);
    else
        ui_uninstall(&hooks);
}

// Closing: from here on the dialog does not exist for the control cycle.
static void io_qt_close(void)
{
    IoDialog *dialog = iq.dialog;
    iq.dialog = nullptr;
    iq.picture = nullptr;
    io_qt_install_hooks(0);
    if (dialog) {
        dialog->hide();
        dialog->deleteLater();
    }
}

static void io_qt_event(int id, int event, const char *text)
{
    switch (io_dialog_event(id, event, text)) {
    case IA_CLOSE:
        io_qt_close();
        break;
    case IA_FOCUS_DIALOG:
        if (iq.dialog)
            iq.dialog->setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
}

// An owner that goes (the control dialog closing) takes the dialog with it,
// and the hooks with it.
IoDialog::~IoDialog()
{
    if (iq.dialog == this) {
        iq.dialog = nullptr;
        iq.picture = nullptr;
        io_qt_install_hooks(0);
    }
}

bool IoDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // The edit's own context menu takes the focus only for a moment.
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::PopupFocusReason)
            return QDialog::eventFilter(watched, event);
        int id = watched->objectName().toInt();
        io_qt_event(id, event->type() == QEvent::FocusIn ? IE_SETFOCUS : IE_KILLFOCUS, nullptr);
    }
    return QDialog::eventFilter(watched, event);
}

// Enter in an input edit hands its text to the core.
static void io_qt_take_input(int id, QLineEdit *edit)
{
    char typed[INPUT_MAX_CHARS + 8];
    qt_text_to_cp1250(edit->text(), typed, sizeof typed);
    io_qt_event(id, IE_ENTER, typed);
}

static QWidget *io_qt_make_edit(const io_item &item, IoDialog *dialog)
{
    if (item.kind == IK_PHYSICAL) {
        auto *edit = new QLineEdit(dialog);
        edit->setReadOnly(true);
        return edit;
    }
    int id = item.id;
    QLineEdit *edit =
        dialog_qt_make_digits_edit(dialog, INPUT_MAX_CHARS, [id](QLineEdit *input) { io_qt_take_input(id, input); });
    edit->installEventFilter(dialog);
    return edit;
}

static QWidget *io_qt_make(const io_item &item, IoDialog *dialog)
{
    switch (item.kind) {
    case IK_GROUP:
        return new QGroupBox(qt_text(item.text), dialog);
    case IK_LABEL:
        return new QLabel(qt_text(item.text), dialog);
    case IK_PHYSICAL:
    case IK_INPUT:
        return io_qt_make_edit(item, dialog);
    case IK_INDICATOR:
        return new PictureBox(item.id, IO_FACE_OFF, dialog);
    case IK_KEY: {
        auto *key = new PictureBox(item.id, item.face, dialog);
        key->setCheckable(false);
        key->edge_ = true;
        key->setToolTip(qt_text(item.text));
        return key;
    }
    case IK_PICTURE:
        return iq.picture = new DisplayPicture(dialog);
    case IK_BUTTON: {
        int id = item.id;
        return dialog_qt_make_button(item, dialog, [id] { io_qt_event(id, IE_CLICKED, nullptr); });
    }
    default:
        return nullptr;
    }
}

static void io_qt_build(IoDialog *dialog)
{
    auto make = [dialog](const io_item &item) { return io_qt_make(item, dialog); };
    iq.controls.clear();
    dialog_qt_build(io_dialog_items, io_dialog_item_count, make, &iq.controls);
}

// The pictures live in the static GUI library, whose resource initialiser the
// linker would otherwise drop.
static void io_qt_load_resources(void)
{
    Q_INIT_RESOURCE(io);
}

static void io_qt_bring_to_top(QDialog *dialog)
{
    if (dialog->isMinimized())
        dialog->showNormal();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void io_dialog_open(QWidget *owner)
{
    if (iq.dialog) {
        io_qt_bring_to_top(iq.dialog);
        return;
    }
    io_qt_load_resources();
    auto *dialog = new IoDialog(owner);
    dialog_qt_frame(dialog, IO_DIALOG_CAPTION, IO_DIALOG_WIDTH, IO_DIALOG_HEIGHT);
    dialog->setModal(false);
    iq.dialog = dialog;
    iq.picture = nullptr;
    io_qt_build(dialog);
    io_dialog_init(clock_tick());
    io_qt_repaint_picture();  // the surface init drew
    io_qt_show_changes();
    io_qt_install_hooks(1);
    io_qt_bring_to_top(dialog);
}
