// Prints the text on the display's clipboard, for the end-to-end tests: the
// program under test copies what it shows, and this reads it back.
#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::fputs(QGuiApplication::clipboard()->text().toUtf8().constData(), stdout);
    std::fflush(stdout);
    return 0;
}
