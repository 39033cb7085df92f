// The floor of the start-up benchmark: a Qt Widgets program that shows one
// empty window, linked with Qt alone. With --text the window shows one line
// of Chinese text in a QLabel instead: the floor of any window with text,
// which starts the font configuration and loads a font with Chinese glyphs
// before it is mapped.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool withText = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(320, 200);
    if (withText) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("用户编号与密码"), &window));
    }
    window.show();
    return app.exec();
}
