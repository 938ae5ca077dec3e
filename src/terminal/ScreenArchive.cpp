/*
 * Turns terminal rows into runs of equally styled text, packs them into a checksummed binary file,
 * and turns them back into text with colour sequences. Rows go from capture() through snapshot(),
 * which calls convert() for each, to encode(); on the way back decode() checks the bytes and
 * replay() draws the result. encode() and decode() have to agree on the order and width of each
 * field, so a change to one needs the same change in the other and a new format version.
 */
#include "ScreenArchive.h"

#include "TerminalScreen.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <type_traits>

namespace {

constexpr char magic[8] = {'V', 'L', 'M', 'S', 'C', 'R', 'N', '\n'};
constexpr quint32 formatVersion = 1;
constexpr int digestSize = 32; // SHA-256
// Room for the full scroll-back plus 1000 screen rows, 11000 in all. decode() checks the count
// against it before reserving memory.
constexpr quint32 maxLines = ScreenArchive::maxScrollbackLines + 1000;
constexpr quint32 maxRunsPerLine = 4096;

bool isBlankCell(const TerminalCell &cell)
{
    // The foreground does not matter when no character is drawn, but a set background or inverse
    // video still shows, so such a cell counts as content.
    return cell.ch == 0 && cell.bg.isDefault() && !(cell.attrs & TerminalAttr::Inverse);
}

bool isBlankLine(const TerminalLine &line)
{
    return std::all_of(line.cells.begin(), line.cells.end(), isBlankCell);
}

// Only text: a cell can hold nothing that acts as a control, but a file can.
void appendPrintable(QByteArray &out, const QByteArray &utf8)
{
    // Filtering happens after decoding, because a control from 0x80 to 0x9f takes two bytes in
    // UTF-8: C2 9B is one character, U+009B, which a terminal may take as the start of a sequence.
    // Both halves of a surrogate pair lie above the filtered ranges and pass.
    const QString text = QString::fromUtf8(utf8);
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            continue;
        clean.append(c);
    }
    out += clean.toUtf8();
}

// Each piece starts with a semicolon because it continues the list begun in sgr(). Foreground
// index 3 gives ";33", index 9 gives 90 + 9 - 8 = ";91", and index 200 gives ";38;5;200". A
// default colour adds nothing, as the leading reset has already set it.
void appendColor(QByteArray &out, TerminalColor color, bool foreground)
{
    if (color.isIndexed()) {
        const int index = color.index();
        if (index < 8)
            out += ';' + QByteArray::number((foreground ? 30 : 40) + index);
        else if (index < 16)
            out += ';' + QByteArray::number((foreground ? 90 : 100) + index - 8);
        else
            out += (foreground ? ";38;5;" : ";48;5;") + QByteArray::number(index);
    } else if (color.isRgb()) {
        out += (foreground ? ";38;2;" : ";48;2;") + QByteArray::number(color.red) + ';'
               + QByteArray::number(color.green) + ';' + QByteArray::number(color.blue);
    }
}

QByteArray sgr(const ScreenArchive::Run &run)
{
    // Starting with 0 clears the run before, so each sequence describes its style in full: bold
    // with foreground index 1 becomes "0;1;31" between the escape and the final m.
    QByteArray out = "\x1b[0";
    const uint16_t a = run.attrs;
    if (a & TerminalAttr::Bold)
        out += ";1";
    if (a & TerminalAttr::Dim)
        out += ";2";
    if (a & TerminalAttr::Italic)
        out += ";3";
    switch ((a & TerminalAttr::UnderlineMask) >> TerminalAttr::UnderlineShift) {
    case 1: out += ";4"; break;
    case 2: out += ";21"; break;
    case 3: out += ";4:3"; break;
    default: break;
    }
    if (a & TerminalAttr::Blink)
        out += ";5";
    if (a & TerminalAttr::Inverse)
        out += ";7";
    if (a & TerminalAttr::Conceal)
        out += ";8";
    if (a & TerminalAttr::Strike)
        out += ";9";
    appendColor(out, run.fg, true);
    appendColor(out, run.bg, false);
    out += 'm';
    return out;
}

} // namespace

std::vector<TerminalLine> ScreenArchive::screenRows(const TerminalScreen &screen)
{
    // The search goes up from the bottom and stops at the cursor. With 24 rows, the cursor on row
    // 5 and the last text on row 9, rows 23 to 10 are skipped and 10 rows are returned. Blank rows
    // above that point are kept.
    int last = screen.cursor().line;
    TerminalLine line;
    for (int row = screen.rows() - 1; row > last; --row) {
        screen.line(row, line);
        if (!isBlankLine(line)) {
            last = row;
            break;
        }
    }
    std::vector<TerminalLine> rows(static_cast<size_t>(std::max(0, last + 1)));
    for (int row = 0; row <= last; ++row)
        screen.line(row, rows[size_t(row)]);
    return rows;
}

std::vector<TerminalLine> ScreenArchive::capture(const TerminalScreen &screen, int scrollbackLimit)
{
    const int count = std::min(screen.scrollbackLines(), std::max(0, scrollbackLimit));
    std::vector<TerminalLine> lines(static_cast<size_t>(count));
    // Scroll-back rows have negative numbers, so a count of 3 reads -3, -2 and -1, and the screen
    // rows can follow directly.
    for (int i = 0; i < count; ++i)
        screen.line(i - count, lines[size_t(i)]);
    std::vector<TerminalLine> rows = screenRows(screen);
    lines.insert(lines.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return lines;
}

namespace {

// Takes one code point. U+3042 falls in the three-byte case: the top bits give E3, the middle six
// 81 and the low six 82.
void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

} // namespace

ScreenArchive::Line ScreenArchive::convert(const TerminalLine &source)
{
    Line line;
    line.wrapped = source.wrapped;
    // A wrapped line keeps its trailing blanks: they are part of the text that goes on.
    // Only the padding left where a wide character did not fit is not.
    int end = int(source.cells.size());
    // An unwrapped row of 80 cells holding just "hi" ends at 2, so the padding is not stored.
    if (!source.wrapped) {
        while (end > 0 && isBlankCell(source.cells[size_t(end - 1)]))
            --end;
    } else if (end > 0 && source.padded) {
        --end;
    }
    QByteArray *text = nullptr;
    for (int column = 0; column < end; ++column) {
        const TerminalCell &cell = source.cells[size_t(column)];
        // The second half of a wide character has no text of its own; the cell before it supplied
        // the character.
        if (cell.isWideTail())
            continue;
        // Bits outside the style mask are dropped here, because decode() refuses a run that has
        // them.
        const uint16_t style = cell.attrs & TerminalAttr::StyleMask;
        // The null test comes first, so back() is not called while there are no runs. The pointer
        // is taken again after each push_back(), which may move the runs in memory.
        if (!text || line.runs.back().fg != cell.fg || line.runs.back().bg != cell.bg
            || line.runs.back().attrs != style) {
            line.runs.push_back(Run{cell.fg, cell.bg, style, {}});
            text = &line.runs.back().text;
            text->reserve(end - column);
        }
        // An empty cell inside the row becomes a space, which keeps the text after it in its
        // column.
        if (cell.ch == 0) {
            *text += ' ';
        } else if (!cell.isCluster()) {
            appendUtf8(*text, cell.ch);
        } else {
            // A cluster cell holds an offset and a length into the row's own cluster list instead
            // of a code point. A range reaching past that list adds no text.
            const uint32_t off = TerminalCell::clusterOffset(cell.ch);
            const uint32_t len = TerminalCell::clusterLength(cell.ch);
            if (off + len <= source.clusters.size())
                for (uint32_t k = 0; k < len; ++k)
                    appendUtf8(*text, source.clusters[off + k]);
        }
    }
    return line;
}

ScreenArchive::Snapshot ScreenArchive::snapshot(const std::vector<TerminalLine> &lines,
                                                int columns, const QDateTime &savedAt)
{
    Snapshot shot;
    shot.savedAt = savedAt;
    shot.columns = columns;
    shot.lines.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        shot.lines.push_back(convert(lines[i]));
    return shot;
}

QByteArray ScreenArchive::encode(const Snapshot &snapshot)
{
    // The payload is built first, because its size goes in front of it and its hash behind it.
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // Pins the stream's encoding, so a newer Qt does not change the stored bytes.
        out.setVersion(QDataStream::Qt_6_4);
        out << qint64(snapshot.savedAt.toMSecsSinceEpoch()) << qint32(snapshot.columns)
            << quint32(snapshot.lines.size());
        for (const Line &line : snapshot.lines) {
            out << quint8(line.wrapped ? 1 : 0) << quint32(line.runs.size());
            for (const Run &run : line.runs) {
                // Each run has 14 bytes of fixed fields before its text. The text is written raw
                // because its length is already there; streaming the byte array would add a second
                // length.
                out << run.fg.packed() << run.bg.packed() << run.attrs << quint32(run.text.size());
                out.writeRawData(run.text.constData(), int(run.text.size()));
            }
        }
    }
    QByteArray file(magic, sizeof magic);
    {
        // Append keeps the magic: without it the stream would start at position 0 and write over
        // it. The file is then 20 bytes of header, the payload and 32 bytes of digest, which makes
        // 68 bytes for a snapshot without lines.
        QDataStream header(&file, QIODevice::WriteOnly | QIODevice::Append);
        header << formatVersion << quint64(payload.size());
    }
    file += payload;
    file += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    return file;
}

namespace {

// Reads big-endian fields without copying; every read checks what is left.
class Reader
{
public:
    Reader(const char *data, qsizetype size) : m_at(data), m_end(data + size) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_end; }
    template<typename T>
    T read()
    {
        T v = 0;
        if (m_end - m_at < qsizetype(sizeof(T))) {
            m_ok = false;
            return v;
        }
        // The highest byte comes first: 00 00 01 02 becomes 258. The shift is done on the unsigned
        // type, so a negative value is rebuilt from its bits.
        for (size_t i = 0; i < sizeof(T); ++i)
            v = T((std::make_unsigned_t<T>(v) << 8) | uchar(m_at[i]));
        m_at += sizeof(T);
        return v;
    }
    QByteArray bytes(quint32 length)
    {
        if (m_end - m_at < qsizetype(length)) {
            m_ok = false;
            return {};
        }
        QByteArray out(m_at, qsizetype(length));
        m_at += length;
        return out;
    }

private:
    const char *m_at;
    const char *m_end;
    bool m_ok = true;
};

} // namespace

std::optional<ScreenArchive::Snapshot> ScreenArchive::decode(const QByteArray &bytes)
{
    const qsizetype headerSize = qsizetype(sizeof magic) + 4 + 8;
    // At least 52 bytes are needed, so the header reads below stay inside the array and the size
    // subtraction cannot go negative.
    if (bytes.size() < headerSize + digestSize || bytes.size() > maxFileSize
        || !bytes.startsWith(QByteArray::fromRawData(magic, sizeof magic)))
        return std::nullopt;
    Reader header(bytes.constData() + sizeof magic, 12);
    const quint32 version = header.read<quint32>();
    const quint64 payloadSize = header.read<quint64>();
    // The stated size has to fill the space between header and digest exactly, so a cut or
    // extended file is refused before hashing.
    if (version != formatVersion || payloadSize != quint64(bytes.size() - headerSize - digestSize))
        return std::nullopt;
    const QByteArrayView payload(bytes.constData() + headerSize, qsizetype(payloadSize));
    // A matching digest shows that the payload is unchanged, not that its values are in range, so
    // counts and styles are still checked below.
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != bytes.right(digestSize))
        return std::nullopt;

    Reader in(payload.data(), payload.size());
    const qint64 savedAt = in.read<qint64>();
    const qint32 columns = in.read<qint32>();
    const quint32 lineCount = in.read<quint32>();
    if (!in.ok() || columns < 0 || columns > 10000 || lineCount > maxLines)
        return std::nullopt;
    Snapshot shot;
    shot.savedAt = QDateTime::fromMSecsSinceEpoch(savedAt);
    shot.columns = columns;
    shot.lines.reserve(lineCount);
    for (quint32 i = 0; i < lineCount; ++i) {
        const quint8 flags = in.read<quint8>();
        const quint32 runCount = in.read<quint32>();
        if (!in.ok() || flags > 1 || runCount > maxRunsPerLine)
            return std::nullopt;
        Line &line = shot.lines.emplace_back();
        line.wrapped = flags & 1;
        line.runs.reserve(runCount);
        // The sum is 64 bits wide, so 32-bit lengths cannot wrap it. It is tested before the text
        // is copied: runs of 16000 and 400 bytes make 16400, over the limit of 16384, and the
        // archive is refused.
        qint64 lineUnits = 0;
        for (quint32 r = 0; r < runCount; ++r) {
            const quint32 fg = in.read<quint32>();
            const quint32 bg = in.read<quint32>();
            const quint16 attrs = in.read<quint16>();
            const quint32 length = in.read<quint32>();
            lineUnits += length;
            if (!in.ok() || lineUnits > maxLineUnits || (attrs & ~TerminalAttr::StyleMask))
                return std::nullopt;
            Run run{TerminalColor::fromPacked(fg), TerminalColor::fromPacked(bg), attrs, in.bytes(length)};
            if (!in.ok() || run.fg.kind > TerminalColor::Rgb || run.bg.kind > TerminalColor::Rgb)
                return std::nullopt;
            line.runs.push_back(std::move(run));
        }
    }
    // Bytes left after the last line mean that the counts do not describe the payload.
    if (!in.atEnd())
        return std::nullopt;
    return shot;
}

QString ScreenArchive::separatorText(const QDateTime &savedAt)
{
    return QStringLiteral("── 前回の表示 (") + savedAt.toLocalTime().toString(QStringLiteral("MM/dd HH:mm"))
           + QStringLiteral(") ──");
}

// An empty or reversed range gives no bytes, and an end past the last line is cut back.
QByteArray ScreenArchive::replayLines(const Snapshot &snapshot, size_t from, size_t to)
{
    QByteArray out;
    to = std::min(to, snapshot.lines.size());
    for (size_t i = from; i < to; ++i) {
        const Line &line = snapshot.lines[i];
        for (const Run &run : line.runs) {
            out += sgr(run);
            appendPrintable(out, run.text);
        }
        // The style is reset before the line break, so a background colour does not spill onto the
        // next row. A wrapped line gets no break, and its text runs on into the next line.
        if (!line.wrapped)
            out += "\x1b[0m\r\n";
    }
    return out;
}

QByteArray ScreenArchive::replayEnd(const Snapshot &snapshot)
{
    QByteArray out;
    // replayLines() leaves a wrapped last line open, so it is closed here to give the separator
    // its own row.
    if (!snapshot.lines.empty() && snapshot.lines.back().wrapped)
        out += "\x1b[0m\r\n";
    out += "\x1b[0;2m" + separatorText(snapshot.savedAt).toUtf8() + "\x1b[0m\r\n";
    return out;
}

QByteArray ScreenArchive::replay(const Snapshot &snapshot)
{
    return replayLines(snapshot, 0, snapshot.lines.size()) + replayEnd(snapshot);
}
