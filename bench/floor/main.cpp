// The floor the bench measures Zantro against: the same window with the same widgets, geometry,
// flags, fonts and colours, and nothing behind it — no message logic, no network library.
// Fonts are asked for by the faces Zantro's ends up with (the first of each list that is
// installed), so the floor draws the same text without any substitution table.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Sizes are set in pixels rather than points, so the text does not grow or shrink with the
// screen's dots per inch.
QFont pixelFont(const QStringList& families, int pixels, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The parent owns the label. Only the position in `geometry` lasts: adjustSize() replaces the
// width and height with what the text needs, so {8, 8, 62, 13} fixes just the corner at 8,8.
QLabel* label(QWidget* parent, const char* text, const QRect& geometry, const QFont& font,
              const QColor& colour) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setGeometry(geometry);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    // Comes after setFont(), since the size is worked out from the font in force.
    l->adjustSize();
    return l;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Declared after the application, so it is destroyed first, and its child widgets with it.
    QWidget form;
    form.setWindowTitle(QStringLiteral("Zantro"));
    // CustomizeWindowHint drops the default title bar hints, leaving those named here; there is no
    // maximize button.
    form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    form.setFixedSize(227, 247);
    QPalette palette = form.palette();
    // The background takes the theme's text colour, dark in a light theme, which the white labels
    // need to be readable.
    palette.setColor(QPalette::Window, palette.color(QPalette::WindowText));
    form.setPalette(palette);
    form.setAutoFillBackground(true);
    const QStringList sansFaces{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    const QStringList serifFaces{QStringLiteral("Liberation Serif"),
                                 QStringLiteral("DejaVu Serif")};
    const QFont sans = pixelFont(sansFaces, 11, false);
    const QFont sansBold = pixelFont(sansFaces, 11, true);
    form.setFont(sans);

    auto* label1 = label(&form, "Оператор:", {8, 8, 62, 13}, sansBold, Qt::white);
    auto* label2 = label(&form, "Номер:", {24, 32, 44, 13}, sansBold, Qt::white);
    auto* label3 = label(&form, "Текст сообщения (A-Z):", {8, 64, 142, 13}, sansBold, Qt::white);
    label(&form, "17", {24, 208, 15, 29}, pixelFont(sansFaces, 24, true), Qt::red);

    auto* oper = new QComboBox(&form);
    oper->setGeometry(80, 0, 145, 21);
    oper->setEditable(true);
    oper->setInsertPolicy(QComboBox::NoInsert);
    oper->addItems({QStringLiteral("Джинс (066)"), QStringLiteral("UMC (050)"),
                    QStringLiteral("Киевстар (067)"), QStringLiteral("Djuice (097)"),
                    QStringLiteral("Golden Telecom (039)"), QStringLiteral("Wellcom (068)")});
    // setEditable(true) installs a completer, so this has to follow it.
    oper->setCompleter(nullptr);
    // Adding items to an empty box selects the first. Clearing the selection also clears the edit
    // text, so the prompt is set afterwards.
    oper->setCurrentIndex(-1);
    oper->setEditText(QStringLiteral("<Выберите оператора>"));
    oper->lineEdit()->setCursorPosition(0);

    auto* sms = new QPlainTextEdit(&form);
    sms->setGeometry(0, 80, 227, 121);
    sms->setFont(pixelFont(serifFaces, 15, true));
    sms->setTabChangesFocus(true);
    sms->setPlainText(QStringLiteral("WWW.ZANTRO.TEST\n"));

    auto* tel = new QLineEdit(&form);
    tel->setGeometry(80, 32, 145, 21);
    tel->setMaxLength(7);

    auto* button = new QPushButton(QStringLiteral("Отправить"), &form);
    button->setGeometry(104, 208, 113, 25);
    button->setAutoDefault(false);
    button->setFont(sansBold);

    auto* wb = new QWidget(&form);
    wb->setGeometry(1, 1, 1, 1);
    wb->setFocusPolicy(Qt::NoFocus);

    label1->setBuddy(oper);
    label2->setBuddy(tel);
    label3->setBuddy(sms);
    // Each call puts its second widget right after its first, so the calls follow the chain: oper,
    // sms, tel, button.
    QWidget::setTabOrder(oper, sms);
    QWidget::setTabOrder(sms, tel);
    QWidget::setTabOrder(tel, button);

    if (const QScreen* screen = form.screen()) {
        // On an available area of 1920x1080 at 0,0 the centres are 959,539 and 113,123, which puts
        // the form at 846,416.
        form.move(screen->availableGeometry().center() - form.rect().center());
    }
    form.show();
    return application.exec();
}
