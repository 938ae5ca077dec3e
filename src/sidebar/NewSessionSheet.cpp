/*
 * Gathers the fields of a new session in a dialog and builds a Session from them. Typing, dropping
 * a folder and the folder chooser all end in the text of m_directory, and each change of it or of
 * the title runs updateCreateButton(), which enables the button and shows the directory's problem.
 * create() tests the fields again, stores the resume choice, adds the session to the store, emits
 * created() and closes the sheet.
 */
#include "NewSessionSheet.h"

#include "ColorPicker.h"
#include "GroupedForm.h"
#include "Palette.h"
#include "ResumeSwitch.h"
#include "Session.h"
#include "SessionContinuity.h"
#include "SessionStore.h"
#include "SessionText.h"
#include "SheetLayout.h"
#include "SidebarStyle.h"
#include "WorkingDirectory.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

NewSessionSheet::NewSessionSheet(SessionStore &store, QWidget *parent)
    : QDialog(parent),
      m_store(store),
      m_title(new QLineEdit(this)),
      m_color(new ColorPicker(this)),
      m_directory(new QLineEdit(this)),
      m_directoryProblem(new QLabel(this)),
      m_command(new QLineEdit(this)),
      m_choose(SheetLayout::helperButton(QStringLiteral("選択…"), this)),
      m_cancel(new QPushButton(QStringLiteral("キャンセル"), this)),
      m_create(new QPushButton(QStringLiteral("作成"), this))
{
    QBoxLayout *layout = SheetLayout::begin(this, QStringLiteral("新規セッション"));
    setMinimumWidth(460);

    m_title->setPlaceholderText(QStringLiteral("作業名"));
    m_command->setText(QLatin1String(defaultStartCommand));
    // Once the field is cleared, the placeholder shows the command that create() falls back to.
    m_command->setPlaceholderText(QLatin1String(defaultStartCommand));

    auto *form = m_form = new GroupedForm(this);
    form->addRow(QStringLiteral("タイトル"), m_title);
    form->addRow(QStringLiteral("色"), m_color);
    auto *directoryRow = new QHBoxLayout;
    directoryRow->setSpacing(8);
    directoryRow->addWidget(m_directory, 1);
    directoryRow->addWidget(m_choose);
    auto *directoryColumn = new QVBoxLayout;
    directoryColumn->setSpacing(4);
    directoryColumn->addLayout(directoryRow);
    directoryColumn->addWidget(m_directoryProblem);
    // The column's first item is a nested layout, so addRow() would settle on the problem label as
    // the buddy; the path field is set here instead.
    form->addRow(QStringLiteral("作業ディレクトリ"), directoryColumn)->setBuddy(m_directory);
    // The message repeats what was typed, which must not be read as markup.
    m_directoryProblem->setTextFormat(Qt::PlainText);
    m_directoryProblem->setWordWrap(true);
    m_directoryProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden explicitly, so that showing the sheet does not show the empty label too.
    m_directoryProblem->setVisible(false);
    form->addRow(QStringLiteral("起動コマンド (任意)"), m_command);
    layout->addWidget(form);

    SheetLayout::addButtons(this, layout, m_cancel, m_create);

    // The command field needs no such connection, since an empty command is allowed.
    connect(m_title, &QLineEdit::textChanged, this, &NewSessionSheet::updateCreateButton);
    connect(m_directory, &QLineEdit::textChanged, this, &NewSessionSheet::updateCreateButton);
    connect(m_choose, &QPushButton::clicked, this, &NewSessionSheet::chooseDirectory);
    connect(m_create, &QPushButton::clicked, this, &NewSessionSheet::create);
    // Tab goes down the form as it reads, the chooser right after its field.
    setTabOrder(m_title, m_color);
    setTabOrder(m_color, m_directory);
    setTabOrder(m_directory, m_choose);
    setTabOrder(m_choose, m_command);
    setTabOrder(m_command, m_cancel);
    setTabOrder(m_cancel, m_create);
    // Lets eventFilter() see drags over the field before the field handles them.
    m_directory->installEventFilter(this);
    // The signals report later changes only, so the starting state is set here: with an empty
    // title the button begins disabled.
    updateCreateButton();
    m_title->setFocus();
}

bool NewSessionSheet::canCreate() const
{
    // Trimmed the same way as in create(), so the text tested is the text stored.
    const QString directory = SessionText::trimmedWhitespace(m_directory->text());
    return !SessionText::trimmedWhitespace(m_title->text()).isEmpty() && !directory.isEmpty()
           && !WorkingDirectory::hasControlCharacters(directory);
}

QString NewSessionSheet::directoryProblem() const
{
    const QString directory = SessionText::trimmedWhitespace(m_directory->text());
    if (!WorkingDirectory::hasControlCharacters(directory))
        return {};
    // The field draws a control character as a blank; here each one can be seen.
    return QStringLiteral("制御文字を含むディレクトリは使えません: ") + WorkingDirectory::visible(directory);
}

void NewSessionSheet::updateCreateButton()
{
    m_create->setEnabled(canCreate());
    const QString problem = directoryProblem();
    m_directoryProblem->setText(problem);
    // isVisibleTo() tells whether the label would show along with the sheet, so the test also
    // works before the sheet is shown. Comparing first means the sheet is resized when the message
    // appears or goes, not at each key press.
    if (m_directoryProblem->isVisibleTo(this) != !problem.isEmpty()) {
        m_directoryProblem->setVisible(!problem.isEmpty());
        // The sheet's height follows its content.
        if (isVisible())
            adjustSize();
    }
    // Only WindowText is set, so the label takes its other colours from its parent. The red is
    // picked again on each run, to suit the light or dark palette of that moment.
    QPalette warning;
    warning.setColor(QPalette::WindowText, Palette::color(Palette::Named::Red, SidebarStyle::isDark(palette())));
    m_directoryProblem->setPalette(warning);
}

void NewSessionSheet::create()
{
    // create() is public and can be called while the button is disabled.
    if (!canCreate())
        return;
    QString command = SessionText::trimmedWhitespace(m_command->text());
    // A command of blanks alone counts as empty and becomes the default.
    if (command.isEmpty())
        command = QLatin1String(defaultStartCommand);
    const Session session = Session::create(SessionText::trimmedWhitespace(m_title->text()),
                                            m_color->color(),
                                            SessionText::trimmedWhitespace(m_directory->text()), command);
    // Stored before the session is added, so the choice is in place when the store's listeners and
    // the receivers of created() learn of the session. An unchecked switch writes nothing.
    if (m_continuity && m_resume && m_resume->isChecked())
        m_continuity->setResumes(session.id, true);
    m_store.add(session);
    emit created(session);
    accept();
}

void NewSessionSheet::setContinuity(SessionContinuity *continuity)
{
    m_continuity = continuity;
    // A null pointer adds no row, and a second call replaces the pointer but keeps the existing
    // switch.
    if (!m_continuity || m_resume)
        return;
    m_resume = ResumeSwitch::add(m_form, false);
    // The constructor chained the command field to the cancel button; these two calls put the
    // switch between them.
    setTabOrder(m_command, m_resume);
    setTabOrder(m_resume, m_cancel);
}

namespace {

// The local folder a drag carries, if it carries exactly one.
QString droppedFolder(const QMimeData *data)
{
    // An empty result means there is no usable folder; two folders dragged together are refused as
    // well.
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().first();
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    return QFileInfo(path).isDir() ? path : QString();
}

} // namespace

bool NewSessionSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_directory) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (!droppedFolder(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                // Stops the event here; a drag that is not a single folder goes on to the line
                // edit's own handling.
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            const QString folder = droppedFolder(drop->mimeData());
            if (!folder.isEmpty()) {
                // setText() emits textChanged, so a dropped path is checked like a typed one.
                m_directory->setText(folder);
                drop->acceptProposedAction();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void NewSessionSheet::chooseDirectory()
{
    auto *chooser = new QFileDialog(this, QStringLiteral("作業ディレクトリを選択"));
    // The chooser is deleted through the event loop after it closes, so it still exists when the
    // accepted handler below reads it.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("選択"));
    SheetLayout::presentAsSheet(chooser);
    // Becomes null if the field is destroyed while the chooser is open.
    QPointer<QLineEdit> field = m_directory;
    connect(chooser, &QFileDialog::accepted, this, [chooser, field] {
        const QStringList chosen = chooser->selectedFiles();
        if (field && !chosen.isEmpty() && !chosen.first().isEmpty())
            field->setText(chosen.first());
    });
    // Returns at once; the choice arrives later through the accepted handler.
    chooser->open();
}
