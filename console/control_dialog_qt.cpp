// The control dialog's Qt layer: builds dialog 110 from its control table,
// starts the control cycle on the loop's 10 ms driver and shows it, installs the
// core's window hooks and turns the operator's clicks and keys into the control
// dialog's commands.
#include "console/control_dialog_qt.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include "base/clock.h"
#include "base/qtext_qt.h"
#include "base/station.h"
#include "base/ui.h"
#include "console/control_dialog.h"
#include "console/dialog_table_qt.h"
#include "console/io_dialog_qt.h"
#include "console/skyplot.h"
#include "console/skyplot_qt.h"
#include "console/status_list_qt.h"
#include "console/status_model_qt.h"
#include "control/cycle_qtcore.h"

enum {
    NAME_FONT_PIXELS = 23,
    NAME_FONT_MIN_PIXELS = 8,  // below this a name is no longer readable: it is cut instead
    EDIT_MAX_CHARS = 32,      // room beyond any 32-bit number, which the core corrects
    DIALOG_CLOSED = 2,
};

// An owner-drawn button: its whole face is one picture, chosen by the core.
class FaceButton : public QAbstractButton {
public:
    FaceButton(int id, QWidget *parent) : QAbstractButton(parent), id_(id) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPixmap face(QString(":/%1.png").arg(control_dialog_face(id_)));
        if (face.isNull())
            return;  // a missing picture leaves the button undrawn
        QPainter painter(this);
        painter.drawPixmap(0, 0, face);
    }

private:
    int id_;
};

class ControlDialog : public QDialog {
public:
    explicit ControlDialog(QWidget *owner) : QDialog(owner) {}
    ~ControlDialog() override;
    void finish();

protected:
    void reject() override { finish(); }
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

static struct {
    QPointer<ControlDialog> dialog;
    QAbstractItemModel *model;
    QWidget *skyplot;
    QHash<int, QWidget *> controls;  // by number; valid while `dialog` is
    QHash<int, QByteArray> label_text;  // the Windows-1250 text each label shows
    int refresh_pending;
    int automatic_shown;  // the operation the Automatic and Manual buttons show; -1 before the first refresh
    int (*ask)(QWidget *parent, const QString &caption, const QString &text);
} cdq;

static QWidget *control_qt_widget(int id)
{
    if (!cdq.dialog)
        return nullptr;
    return cdq.controls.value(id, nullptr);
}

static void control_qt_repaint_buttons(void)
{
    cdq.automatic_shown = station.operation.automatic;
    for (int b : {CD_AUTOMATIC, CD_MANUAL})
        if (QWidget *w = control_qt_widget(b))
            w->update();
}

static void control_qt_refresh_now(void)
{
    cdq.refresh_pending = 0;
    // The operation changed without a click here (a command of the station page).
    if (cdq.automatic_shown != station.operation.automatic)
        control_qt_repaint_buttons();
    control_dialog_refresh();
    if (cdq.skyplot)
        skyplot_refresh(cdq.skyplot);
}

// The refresh is queued, so it runs after the tick that asked for it; requests
// that arrive before it runs are served by the one refresh.
static void control_qt_post_refresh(void)
{
    if (!cdq.dialog || cdq.refresh_pending)
        return;
    cdq.refresh_pending = 1;
    QMetaObject::invokeMethod(cdq.dialog, control_qt_refresh_now, Qt::QueuedConnection);
}

// A control is set only when its text changes: the cycle and the refresh set
// the same texts again and again. Only labels are remembered; an edit box's
// text is the operator's too, so it is read back.
// The name label keeps its 23 px font for a name that fits; a longer one is
// drawn in the largest smaller size of the same font that fits, so that a
// centred label does not cut it on both sides.
static void control_qt_fit_name(QLabel *label, const QString &name)
{
    QFont font = label->font();
    int width = label->contentsRect().width();
    int pixels = NAME_FONT_PIXELS;
    for (; pixels > NAME_FONT_MIN_PIXELS; pixels--) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(name) <= width)
            break;
    }
    font.setPixelSize(pixels);
    label->setFont(font);
}

static void control_qt_set_text(int id, const char *text)
{
    auto shown = cdq.label_text.find(id);
    if (shown != cdq.label_text.end() && *shown == text)
        return;
    QWidget *w = control_qt_widget(id);
    if (auto *label = qobject_cast<QLabel *>(w)) {
        cdq.label_text.insert(id, QByteArray(text));
        QString shown_text = qt_text(text);
        if (id == CD_SATNAME)
            control_qt_fit_name(label, shown_text);
        label->setText(shown_text);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        QString value = qt_text(text);
        if (edit->text() != value)  // each tracking record writes the same target again
            edit->setText(value);
    }
}

static void control_qt_invalidate_list(void)
{
    if (cdq.model)
        status_model_invalidate(cdq.model);
}

static void control_qt_install_hooks(int on)
{
    ui_hooks hooks = {};
    hooks.post_refresh = control_qt_post_refresh;
    hooks.set_text = control_qt_set_text;
    hooks.invalidate_list = control_qt_invalidate_list;
    if (on)
        ui_install(&hooks);
    else
        ui_uninstall(&hooks);
}

static int control_qt_standard_ask(QWidget *parent, const QString &caption, const QString &text)
{
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void control_dialog_set_asker(int (*ask)(QWidget *parent, const QString &caption, const QString &text))
{
    cdq.ask = ask;
}

// Closing: the cycle stops, the program is asked to shut down in order.
void ControlDialog::finish()
{
    cycle_stop();
    control_qt_install_hooks(0);
    ui_request_destroy();
    done(DIALOG_CLOSED);
}

// A dialog that goes without being closed (the loop ended under it) takes the
// cycle with it, as its timer went with it.
ControlDialog::~ControlDialog()
{
    cycle_stop();
    control_qt_install_hooks(0);
}

void ControlDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        dialog_values.activated = 1;
        dialog_values.activate_tick_ms = clock_tick();
    }
    QDialog::changeEvent(event);
}

// The free surface of the dialog is a handle by which it is dragged.
void ControlDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

static void control_qt_command(int id)
{
    ControlDialog *dialog = cdq.dialog;
    switch (control_dialog_command(id)) {
    case CA_CLOSE:
        if (dialog)
            dialog->finish();
        break;
    case CA_ASK: {
        int (*ask)(QWidget *, const QString &, const QString &) = cdq.ask ? cdq.ask : control_qt_standard_ask;
        int yes = ask(dialog, qt_text(CONTROL_QUESTION_CAPTION), qt_text(control_dialog_question(id)));
        control_dialog_answer(id, yes);
        break;
    }
    case CA_REPAINT_BUTTONS:
        control_qt_repaint_buttons();
        break;
    case CA_OPEN_IO:
        io_dialog_open(dialog);
        break;
    default:
        break;
    }
}

// Enter in an edit box takes its value; a corrected value is written back
// with the caret at its end.
static void control_qt_take_edit(int id, QLineEdit *edit)
{
    char typed[64];
    char corrected[32];
    qt_text_to_cp1250(edit->text(), typed, sizeof typed);
    if (control_dialog_take_edit(id, typed, corrected, sizeof corrected)) {
        edit->setText(qt_text(corrected));
        edit->setCursorPosition(edit->text().size());
    }
}

static QWidget *control_qt_make_edit(const control_item &item, QWidget *parent)
{
    int id = item.id;
    return dialog_qt_make_digits_edit(parent, EDIT_MAX_CHARS,
                                      [id](QLineEdit *edit) { control_qt_take_edit(id, edit); });
}

static QWidget *control_qt_make_label(const control_item &item, QWidget *parent)
{
    auto *label = new QLabel(qt_text(item.text), parent);
    label->setAlignment(item.kind == CK_LABEL_CENTRED ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    if (item.id == CD_SATNAME) {
        QFont name("Arial");
        name.setPixelSize(NAME_FONT_PIXELS);
        name.setBold(true);
        label->setFont(name);
    }
    return label;
}

static QWidget *control_qt_make(const control_item &item, QWidget *parent, QButtonGroup *pages)
{
    switch (item.kind) {
    case CK_LABEL:
    case CK_LABEL_CENTRED:
        return control_qt_make_label(item, parent);
    case CK_GROUP:
        return new QGroupBox(parent);
    case CK_BUTTON: {
        int id = item.id;
        return dialog_qt_make_button(item, parent, [id] { control_qt_command(id); });
    }
    case CK_OWNER_BUTTON: {
        auto *button = new FaceButton(item.id, parent);
        button->setText(qt_text(item.text));
        int id = item.id;
        QObject::connect(button, &QAbstractButton::clicked, button, [id] { control_qt_command(id); });
        return button;
    }
    case CK_EDIT:
        return control_qt_make_edit(item, parent);
    case CK_RADIO: {
        auto *radio = new QRadioButton(qt_text(item.text), parent);
        pages->addButton(radio, item.id);
        return radio;
    }
    case CK_LIST:
        return status_list_create(parent, &cdq.model);
    case CK_FRAME:
        return cdq.skyplot = skyplot_create(parent);
    default:
        return nullptr;
    }
}

static void control_qt_build(ControlDialog *dialog)
{
    auto *pages = new QButtonGroup(dialog);
    auto make = [dialog, pages](const control_item &item) { return control_qt_make(item, dialog, pages); };
    dialog_qt_build(control_dialog_items, control_dialog_item_count, make, &cdq.controls);
    QObject::connect(pages, &QButtonGroup::idClicked, dialog, [](int id) { control_qt_command(id); });
    if (QAbstractButton *first = pages->button(CD_PAGE_FIRST))
        first->setChecked(true);
}

// The button faces live in the static GUI library, whose resource
// initialiser the linker would otherwise drop.
static void control_qt_load_resources(void)
{
    Q_INIT_RESOURCE(control);
}

QDialog *control_dialog_create(QWidget *owner)
{
    control_qt_load_resources();
    auto *dialog = new ControlDialog(owner);
    cdq.dialog = dialog;
    cdq.model = nullptr;
    cdq.skyplot = nullptr;
    cdq.refresh_pending = 0;
    cdq.automatic_shown = -1;
    cdq.controls.clear();
    cdq.label_text.clear();
    dialog_qt_frame(dialog, CONTROL_DIALOG_CAPTION, CONTROL_DIALOG_WIDTH, CONTROL_DIALOG_HEIGHT);
    // The cycle runs on the loop's own driver; the dialog only starts it, as
    // its initialisation does, and shows it.
    cycle_start();
    control_qt_build(dialog);
    control_qt_install_hooks(1);
    control_qt_refresh_now();
    return dialog;
}

int control_dialog_run(QWidget *owner)
{
    QDialog *dialog = control_dialog_create(owner);
    dialog->show();
    dialog->raise();  // brought to the foreground when shown
    dialog->activateWindow();
    int result = dialog->exec();
    delete dialog;
    return result;
}
