// Prints the X primary selection (what a terminal's "すべてを選択" puts there) as UTF-8, so an
// end-to-end test can read the text a terminal holds the way a person would copy it.
//   DISPLAY=:N selection_text
#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QByteArray text = QGuiApplication::clipboard()->text(QClipboard::Selection).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}
