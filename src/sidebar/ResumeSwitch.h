#pragma once

class GroupedForm;
class QCheckBox;

// The "続きから再開" row of the session sheets.
namespace ResumeSwitch {
QCheckBox *add(GroupedForm *form, bool checked);
}
