#pragma once

#include <QInputMethodEvent>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <limits>

// A range of UTF-16 code units in input-method text.
struct TextRange
{
    static constexpr qsizetype notFound = std::numeric_limits<qsizetype>::max();
    qsizetype location = notFound;
    qsizetype length = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// Text with formatting from an input method: the preedit string and its attributes.
struct AttributedText
{
    QString string;
    QList<QInputMethodEvent::Attribute> attributes;
};

Q_DECLARE_METATYPE(AttributedText)

// The characters of input-method text: a QString gives itself, an AttributedText its plain
// characters, anything else the empty text.
inline QString textValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.metaType() == QMetaType::fromType<AttributedText>())
        return value.value<AttributedText>().string;
    return {};
}
