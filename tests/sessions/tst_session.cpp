// The session record, its colours and statuses, and the stored JSON form.
#include "Session.h"
#include "SessionJson.h"
#include "SessionStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstring>

namespace {

// In the upper-case, hyphenated form without braces that the encoder writes; decodedFieldsAreExact
// compares against it letter for letter.
const char *const goodId = "0F8A6C3E-1B2D-4E5F-8A9B-0C1D2E3F4A5B";

// Builds one stored session as raw JSON, by hand and not with the encoder, so that the decoder can
// be given forms the encoder would not write. A field can be left out with drop, or replaced by
// appending it again: object("\"title\":5") holds the title twice, and the 5 counts.
QByteArray object(const QByteArray &fieldsOverride = {}, const QByteArray &drop = {})
{
    // These defaults are valid together, so a row that changes one thing fails for that thing
    // alone.
    QList<QPair<QByteArray, QByteArray>> fields = {
        {"id", QByteArray("\"") + goodId + "\""},
        {"title", "\"t\""},
        {"color", "\"blue\""},
        {"workingDirectory", "\"\\/tmp\""},
        {"startCommand", "\"claude\""},
        {"createdAt", "1.5"},
    };
    QByteArray out = "{";
    bool first = true;
    for (auto &[k, v] : fields) {
        if (k == drop)
            continue;
        if (!first)
            out += ",";
        first = false;
        out += "\"" + k + "\":" + v;
    }
    // The leading comma needs at least one field before it, which holds as drop removes one of six
    // at most.
    if (!fieldsOverride.isEmpty())
        out += "," + fieldsOverride; // a later duplicate key wins in the parser
    return out + "}";
}

} // namespace

class TestSession : public QObject
{
    Q_OBJECT
private slots:
    void colorsAndStatuses()
    {
        const QStringList raws = {"blue", "green", "orange", "red", "pink", "purple", "yellow"};
        const QStringList names = {"ブルー", "グリーン", "オレンジ", "レッド", "ピンク", "パープル", "イエロー"};
        // Raw values, names and the list of cases are compared index by index, so this fixes the
        // order of the colours as well as their spelling.
        QCOMPARE(SessionColors::allCases().size(), 7);
        for (int i = 0; i < 7; ++i) {
            const SessionColor c = SessionColors::allCases().at(i);
            QCOMPARE(SessionColors::rawValue(c), raws.at(i));
            QCOMPARE(SessionColors::displayName(c), names.at(i));
            QCOMPARE(SessionColors::fromRawValue(raws.at(i)), c);
        }
        // Raw values match by exact case, with no fallback colour: an unknown one gives nothing,
        // and strictDecoding relies on that to refuse the session.
        QCOMPARE(SessionColors::fromRawValue("Blue"), std::nullopt);
        QCOMPARE(SessionColors::fromRawValue("BLUE"), std::nullopt);
        QCOMPARE(SessionColors::fromRawValue(""), std::nullopt);
        QCOMPARE(SessionColors::swatch(SessionColor::Pink), QColor::fromRgbF(1.0f, 0.45f, 0.78f));
        QCOMPARE(SessionColors::swatch(SessionColor::Pink, true),
                 SessionColors::swatch(SessionColor::Pink, false));

        QCOMPARE(SessionStatuses::displayName(SessionStatus::Starting), QString("起動中"));
        QCOMPARE(SessionStatuses::displayName(SessionStatus::Working), QString("実行中"));
        QCOMPARE(SessionStatuses::displayName(SessionStatus::Idle), QString("アイドル"));
        QCOMPARE(SessionStatuses::displayName(SessionStatus::AwaitingInput), QString("入力待ち"));
        QCOMPARE(SessionStatuses::displayName(SessionStatus::Terminated), QString("終了"));
    }

    void equalityAndHashCoverEveryField()
    {
        const Session a = Session::create("a", SessionColor::Red, "/x", "cmd");
        QVERIFY(!a.id.isNull());
        QVERIFY(a.createdAt > 0);
        QCOMPARE(a, a);
        // A copy must hash the same, or equal sessions would get lost in hash containers.
        QCOMPARE(qHash(a), qHash(Session(a)));
        // Changes one field of a copy and asks that both the comparison and the hash notice. That
        // is more than a hash has to promise, but it catches a field left out of either. A new
        // field in Session needs a line of its own below.
        auto changed = [&](auto mutate) {
            Session b = a;
            mutate(b);
            return !(a == b) && qHash(a) != qHash(b);
        };
        QVERIFY(changed([](Session &s) { s.id = QUuid::createUuid(); }));
        QVERIFY(changed([](Session &s) { s.title = "b"; }));
        QVERIFY(changed([](Session &s) { s.color = SessionColor::Blue; }));
        QVERIFY(changed([](Session &s) { s.workingDirectory = "/y"; }));
        QVERIFY(changed([](Session &s) { s.startCommand = ""; }));
        // Near 800 million seconds neighbouring doubles lie about 0.0000001 apart, so adding 0.001
        // does change the value.
        QVERIFY(changed([](Session &s) { s.createdAt += 0.001; }));
        // Same arguments, different id: identity comes from create and not from the contents.
        QVERIFY(Session::create("a", SessionColor::Red, "/x", "cmd").id != a.id);
    }

    void encodedFormIsCompactWithEscapedSlashes()
    {
        // The title gathers the hard cases: a slash, quotes, a backslash, text outside ASCII, a
        // newline, a tab and a control character with no short escape. The id is given in lower
        // case and comes out in upper case.
        const Session s{QUuid::fromString(QStringLiteral("{0f8a6c3e-1b2d-4e5f-8a9b-0c1d2e3f4a5b}")),
                        QStringLiteral("a/b \"q\" \\ 日本\n\t\x01"), SessionColor::Purple,
                        QStringLiteral("/Users/ab/src"), QString(), 0.0};
        const QByteArray json = *SessionJson::encode({s});
        QCOMPARE(json,
                 QByteArray("[{\"id\":\"0F8A6C3E-1B2D-4E5F-8A9B-0C1D2E3F4A5B\","
                            "\"title\":\"a\\/b \\\"q\\\" \\\\ ") + QStringLiteral("日本").toUtf8()
                     + "\\n\\t\\u0001\",\"color\":\"purple\","
                       "\"workingDirectory\":\"\\/Users\\/ab\\/src\",\"startCommand\":\"\","
                       "\"createdAt\":0}]");
        QCOMPARE(*SessionJson::encode({}), QByteArray("[]"));
        // The writer's output is standard JSON.
        QJsonParseError err;
        // A second, independent parser confirms that the expected text above is valid JSON and not
        // just what the encoder happens to write.
        QJsonDocument::fromJson(json, &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
    }

    void createdAtRoundTripsBitForBit_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("zero is the reference date") << 0.0;
        QTest::newRow("now-ish with fraction") << 788918400.123456789;
        QTest::newRow("tiny fraction") << 1e-300;
        QTest::newRow("negative, before 2001") << -978307200.5;
        // The sum is 0.30000000000000004, which takes 17 significant digits to write; with 15 it
        // would come back as 0.3, a different double.
        QTest::newRow("awkward binary fraction") << 0.1 + 0.2;
        // The largest finite double: rounding it up while writing would make it unreadable.
        QTest::newRow("huge") << 1.7976931348623157e308;
        QTest::newRow("now") << Session::now();
    }
    void createdAtRoundTripsBitForBit()
    {
        QFETCH(double, value);
        Session s = Session::create("t", SessionColor::Yellow, "/", "");
        s.createdAt = value;
        // Two elements, so the separator between them is covered as well.
        const auto decoded = SessionJson::decode(*SessionJson::encode({s, s}));
        QVERIFY(decoded.has_value());
        QCOMPARE(decoded->size(), 2);
        QCOMPARE(decoded->first(), s);
        // Comparing with == would let -0.0 pass for 0.0; comparing the bytes does not.
        QVERIFY(std::memcmp(&decoded->first().createdAt, &value, sizeof value) == 0);
    }

    void nonFiniteCreatedAtCannotBeEncoded()
    {
        Session s = Session::create("t", SessionColor::Blue, "/", "");
        // JSON has no way to write infinity or NaN. The encoder gives no result for the whole
        // list, and the store then leaves its file alone.
        s.createdAt = std::numeric_limits<double>::infinity();
        QVERIFY(!SessionJson::encode({s}).has_value());
        s.createdAt = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!SessionJson::encode({s}).has_value());
    }

    void strictDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count"); // -1: undecodable

        QTest::newRow("valid") << "[" + object() + "]" << 1;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        // Both \/ and a plain slash are legal JSON for the same character, so files written either
        // way must load.
        QTest::newRow("plain slashes") << "[" + object("\"workingDirectory\":\"/tmp\"") + "]" << 1;
        QTest::newRow("lower-case uuid")
            << "[" + object("\"id\":\"0f8a6c3e-1b2d-4e5f-8a9b-0c1d2e3f4a5b\"") + "]" << 1;
        QTest::newRow("extra key ignored") << "[" + object("\"extra\":[1,{}]") + "]" << 1;
        QTest::newRow("empty strings") << "[" + object("\"title\":\"\",\"startCommand\":\"\"") + "]" << 1;
        QTest::newRow("integer createdAt") << "[" + object("\"createdAt\":0") + "]" << 1;
        QTest::newRow("keys in another order")
            << QByteArray("[{\"createdAt\":2,\"startCommand\":\"\",\"workingDirectory\":\"\","
                          "\"color\":\"red\",\"title\":\"x\",\"id\":\"") + goodId + "\"}]" << 1;
        QTest::newRow("white space around") << " \n[ " + object() + " ]\n" << 1;

        // No field has a default: a session lacking any one of the six is refused, not filled in.
        for (const char *key : {"id", "title", "color", "workingDirectory", "startCommand", "createdAt"})
            QTest::newRow(qPrintable(QString("missing %1").arg(key))) << "[" + object({}, key) + "]" << -1;
        QTest::newRow("colour capitalised") << "[" + object("\"color\":\"Blue\"") + "]" << -1;
        QTest::newRow("colour upper case") << "[" + object("\"color\":\"BLUE\"") + "]" << -1;
        QTest::newRow("unknown colour") << "[" + object("\"color\":\"teal\"") + "]" << -1;
        QTest::newRow("createdAt as ISO string")
            << "[" + object("\"createdAt\":\"2001-01-01T00:00:00Z\"") + "]" << -1;
        QTest::newRow("createdAt null") << "[" + object("\"createdAt\":null") + "]" << -1;
        QTest::newRow("createdAt bool") << "[" + object("\"createdAt\":true") + "]" << -1;
        // A double ends near 1.8e308, so 1e400 cannot be held and must not load as infinity.
        QTest::newRow("createdAt out of range") << "[" + object("\"createdAt\":1e400") + "]" << -1;
        QTest::newRow("title number") << "[" + object("\"title\":5") + "]" << -1;
        QTest::newRow("title null") << "[" + object("\"title\":null") + "]" << -1;
        QTest::newRow("startCommand array") << "[" + object("\"startCommand\":[]") + "]" << -1;
        // QUuid itself accepts braces, so the decoder has to check the form of the text before it
        // relies on QUuid.
        QTest::newRow("id with braces")
            << "[" + object("\"id\":\"{0F8A6C3E-1B2D-4E5F-8A9B-0C1D2E3F4A5B}\"") + "]" << -1;
        QTest::newRow("id without hyphens")
            << "[" + object("\"id\":\"0F8A6C3E1B2D4E5F8A9B0C1D2E3F4A5B\"") + "]" << -1;
        QTest::newRow("id with a non-hex digit")
            << "[" + object("\"id\":\"0F8A6C3E-1B2D-4E5F-8A9B-0C1D2E3F4A5G\"") + "]" << -1;
        QTest::newRow("id number") << "[" + object("\"id\":7") + "]" << -1;
        // Decoding is all or nothing. Dropping just the bad element would lose it for good at the
        // next save.
        QTest::newRow("one bad among good")
            << "[" + object() + "," + object("\"color\":\"Pink\"") + "," + object() + "]" << -1;
        QTest::newRow("element not an object") << "[" + object() + ",5]" << -1;
        QTest::newRow("top level object") << object() << -1;
        QTest::newRow("top level string") << QByteArray("\"[]\"") << -1;
        // Cuts ".5}" off the end, leaving a list that stops after "createdAt":1 with neither
        // bracket closed.
        QTest::newRow("truncated") << "[" + object().chopped(3) << -1;
        QTest::newRow("trailing garbage") << "[" + object() + "]x" << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        // 0xC3 must be followed by a continuation byte and 0x28 is none; 0xFF does not occur in
        // UTF-8 at all. The text is refused, not patched with replacement characters.
        QTest::newRow("invalid UTF-8 in a string")
            << "[" + object("\"title\":\"\xC3\x28\xFF\"") + "]" << -1;
    }
    void strictDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        const auto decoded = SessionJson::decode(json);
        // No result and an empty list are different answers: "[]" decodes to a list of zero
        // sessions, which is valid.
        if (count < 0) {
            QVERIFY(!decoded.has_value());
        } else {
            QVERIFY(decoded.has_value());
            QCOMPARE(decoded->size(), count);
        }
    }

    void decodedFieldsAreExact()
    {
        const auto decoded = SessionJson::decode("[" + object() + "]");
        QVERIFY(decoded.has_value());
        const Session &s = decoded->first();
        // The id is compared as text, which also checks that uuidText gives back the stored
        // upper-case form.
        QCOMPARE(SessionJson::uuidText(s.id), QString(goodId));
        QCOMPARE(s.title, QString("t"));
        QCOMPARE(s.color, SessionColor::Blue);
        // Stored as \/tmp in the JSON, so this shows that the escape is undone.
        QCOMPARE(s.workingDirectory, QString("/tmp"));
        QCOMPARE(s.startCommand, QString("claude"));
        QCOMPARE(s.createdAt, 1.5);
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
