/*
 * Builds the form for a session's label and writes the result back on save. The fields start from
 * a copy of the session taken at opening. Saving passes one edited record to the store, then to
 * the registry, then stores the resume choice if there is a switch, and closes the dialog last.
 */
#include "EditSessionSheet.h"

#include "ColorPicker.h"
#include "GroupedForm.h"
#include "ResumeSwitch.h"
#include "SessionContinuity.h"
#include "SessionStore.h"
#include "SessionText.h"
#include "SheetLayout.h"
#include "TerminalSessionRegistry.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

EditSessionSheet::EditSessionSheet(SessionStore &store, TerminalSessionRegistry &registry,
                                   const Session &original, QWidget *parent)
    : QDialog(parent),
      m_store(store),
      m_registry(registry),
      m_original(original),
      m_title(new QLineEdit(this)),
      m_color(new ColorPicker(this)),
      m_cancel(new QPushButton(QStringLiteral("キャンセル"), this)),
      m_save(new QPushButton(QStringLiteral("保存"), this))
{
    QBoxLayout *layout = SheetLayout::begin(this, QStringLiteral("ラベルを編集"));
    setMinimumWidth(420);

    m_title->setText(original.title);
    m_color->setColor(original.color);

    auto *form = new GroupedForm(this);
    form->addRow(QStringLiteral("タイトル"), m_title);
    form->addRow(QStringLiteral("色"), m_color);
    // Without continuity no row is added and m_resume stays null, which save checks again.
    if (SessionContinuity *continuity = m_registry.continuity())
        m_resume = ResumeSwitch::add(form, continuity->resumes(original.id));
    layout->addWidget(form);

    SheetLayout::addButtons(this, layout, m_cancel, m_save);

    connect(m_title, &QLineEdit::textChanged, this, [this] { m_save->setEnabled(canSave()); });
    connect(m_save, &QPushButton::clicked, this, &EditSessionSheet::save);
    // The title was filled in before textChanged was connected, so the button's first state has to
    // be set here.
    m_save->setEnabled(canSave());
    m_title->setFocus();
    m_title->selectAll();
}

bool EditSessionSheet::canSave() const
{
    return !SessionText::trimmedWhitespace(m_title->text()).isEmpty();
}

void EditSessionSheet::save()
{
    // save is public and can be called without the button, so the disabled state alone does not
    // keep a blank title out.
    if (!canSave())
        return;
    // The store replaces the whole record, so the id and the fields this form does not show must
    // come from the original.
    Session edited = m_original;
    edited.title = SessionText::trimmedWhitespace(m_title->text());
    edited.color = m_color->color();
    m_store.update(edited);
    m_registry.updateSession(edited);
    // Takes effect the next time the session starts.
    if (SessionContinuity *continuity = m_registry.continuity(); continuity && m_resume)
        continuity->setResumes(edited.id, m_resume->isChecked());
    accept();
}
