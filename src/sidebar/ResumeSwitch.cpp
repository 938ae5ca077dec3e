/*
 * Appends a checkbox row to a form; the box is created as the form's child, and the caller keeps
 * the returned pointer to read the choice.
 */
#include "ResumeSwitch.h"

#include "GroupedForm.h"

#include <QCheckBox>

QCheckBox *ResumeSwitch::add(GroupedForm *form, bool checked)
{
    auto *box = new QCheckBox(QStringLiteral("次回の起動で前回の会話を続ける"), form);
    box->setChecked(checked);
    box->setToolTip(QStringLiteral("claude は claude --continue、codex は codex resume --last で起動します"));
    form->addRow(QStringLiteral("続きから再開"), box);
    return box;
}
