// The paste bench: how long the real window takes to answer a paste of 10 MB (counted in UTF-8)
// into each of its three fields, for the kinds of text that used to freeze it. One sample is one
// Ctrl+V sent to the field, the events it leaves behind and a repaint of the whole window, timed
// on the wall clock and as the process's CPU time; the clipboard is filled before the clock
// starts. Prints the median and the spread of `--runs` samples (5 unless told) per field and kind.
//
// Usage: zantro_paste [--runs N]   (bash bench/run.sh --paste builds and runs it offscreen)

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "MessageMemo.h"
#include "Unit1.h"

namespace {

constexpr qsizetype PasteBytes = 10'000'000;

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// `unit` over and over, to PasteBytes in UTF-8.
QString repeatedTo10MB(const QString& unit) {
    return unit.repeated(qMax<qsizetype>(1, PasteBytes / unit.toUtf8().size()));
}

// Characters first to last over and over, to PasteBytes in UTF-8.
QString rangeTo10MB(char32_t first, char32_t last) {
    QString unit;
    for (char32_t c = first; c <= last; ++c) {
        unit += QString::fromUcs4(&c, 1);
    }
    return repeatedTo10MB(unit);
}

struct Kind {
    const char* name;
    QString text;
};

std::vector<Kind> kinds() {
    return {
        {"CJK", rangeTo10MB(0x4E00, 0x4FFF)},
        {"emoji", rangeTo10MB(0x1F600, 0x1F64F)},
        {"5 million combining marks", repeatedTo10MB(QString(QChar(0x0301)))},
        // After a letter, in two classes by turns: Qt reorders such a run pair by pair.
        {"letter, marks of two classes",
         u'a' + repeatedTo10MB(QString::fromUtf16(u"\u0301\u0316"))},
        // Every letter composes, to a letter the code page lacks: nothing is kept, all is composed.
        {"decomposed e-acute", repeatedTo10MB(QString::fromUtf16(u"e\u0301"))},
        {"e, grave below, acute", repeatedTo10MB(QString::fromUtf16(u"e\u0316\u0301"))},
        {"composed e-acute", repeatedTo10MB(QString::fromUtf16(u"\u00e9"))},
        // Letter and mark both decompose: the slowest found.
        {"composed e-acute, dot below", repeatedTo10MB(QString::fromUtf16(u"\u00e9\u0323"))},
        {"e, dialytika tonos", repeatedTo10MB(QString::fromUtf16(u"e\u0344"))},
        {"decomposed Cyrillic",
         repeatedTo10MB(QString::fromUtf16(u"\u0418\u0306од, е\u0308лка, і\u0308жак, и\u0306 "))},
        {"plain Latin", repeatedTo10MB(QStringLiteral("a"))},
    };
}

struct Field {
    const char* name;
    QWidget* target;             // what the keys go to
    std::function<void()> clear; // empties it before each sample
    std::function<qsizetype()> length;
};

// One field's samples for one kind of text.
struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
    qsizetype kept = 0;

    // Pastes the clipboard into the emptied field and times it until the window is repainted.
    void add(const Field& field, QWidget& window) {
        field.clear();
        field.target->setFocus();
        QApplication::processEvents();
        QElapsedTimer clock;
        const double cpuStart = cpuMs();
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(field.target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(field.target, &release);
        QApplication::processEvents();
        window.repaint();
        wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu.push_back(cpuMs() - cpuStart);
        kept = field.length();
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int runs = 5;
    const QStringList args = QApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    if (at > 0 && at + 1 < args.size()) {
        runs = qMax(1, args.at(at + 1).toInt());
    }

    TForm1 form;
    form.setNoticeHandler([](const QString&) {});
    form.show();
    QApplication::processEvents();
    auto* sms = form.findChild<MessageMemo*>(QStringLiteral("sms"));
    auto* tel = form.findChild<QLineEdit*>(QStringLiteral("tel"));
    auto* oper = form.findChild<QComboBox*>(QStringLiteral("oper"));
    if (!sms || !tel || !oper) {
        std::fprintf(stderr, "the window lacks one of its fields\n");
        return 1;
    }
    const std::vector<Field> fields{
        {"sms", sms, [sms] { sms->setMessageText(QString()); },
         [sms] { return sms->messageText().size(); }},
        {"tel", tel, [tel] { tel->clear(); }, [tel] { return tel->text().size(); }},
        {"oper", oper->lineEdit(), [oper] { oper->setEditText(QString()); },
         [oper] { return oper->currentText().size(); }},
    };

    std::printf("%-6s %-30s %9s %6s %12s %12s %16s\n", "field", "pasted (10 MB of UTF-8)", "units",
                "kept", "wall ms", "CPU ms", "wall min-max");
    // The fields take turns, so that a spell of load on the shared machine does not fall on one.
    for (const Kind& kind : kinds()) {
        QApplication::clipboard()->setText(kind.text);
        std::vector<Samples> samples(fields.size());
        for (int run = 0; run < runs; ++run) {
            for (size_t f = 0; f < fields.size(); ++f) {
                samples[f].add(fields[f], form);
            }
        }
        for (size_t f = 0; f < fields.size(); ++f) {
            const Samples& s = samples[f];
            std::printf("%-6s %-30s %9lld %6lld %12.1f %12.1f %7.1f-%-8.1f\n", fields[f].name,
                        kind.name, static_cast<long long>(kind.text.size()),
                        static_cast<long long>(s.kept), median(s.wall), median(s.cpu),
                        *std::min_element(s.wall.begin(), s.wall.end()),
                        *std::max_element(s.wall.begin(), s.wall.end()));
        }
        std::fflush(stdout);
    }
    return 0;
}
