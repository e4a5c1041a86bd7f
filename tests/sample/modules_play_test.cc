// Each of the project's own modules, served by the sample service, plays in the program's player
// and moves: two pictures of the view half a second apart differ.
#include "app/prepare_application.h"
#include "player/player.h"
#include "sample/modules/sample_modules.h"
#include "tests/sample/child_process.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

using morvanel::testing::ChildProcess;

namespace {

constexpr int kLoadTimeout = 90'000;  // the first load compiles Ruffle on a busy machine
// Pixels that must change between the two pictures: well above the flicker of a still picture
// (none) and well below what any of the modules moves.
constexpr int kMovingPixels = 200;

bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 &&
           qAbs(a.blue() - b.blue()) <= 8;
}

// Whether the view shows the module's stage: its top-left corner has the module's background,
// which is neither the blank page's nor the player's while it loads.
bool shows_stage(QWebEngineView& view, QColor background) {
    const QImage picture = view.grab().toImage();
    const QPoint corner[] = {{2, 2}, {8, 4}, {4, 8}};
    return std::ranges::all_of(
        corner, [&](QPoint point) { return near(picture.pixelColor(point), background); });
}

int changed_pixels(const QImage& before, const QImage& after) {
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            changed += near(before.pixelColor(x, y), after.pixelColor(x, y)) ? 0 : 1;
        }
    }
    return changed;
}

}  // namespace

class ModulesPlayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        service = std::make_unique<ChildProcess>(MORVANEL_SAMPLE_SERVICE);
        origin = QString::fromStdString(service->first_line());
        QVERIFY2(origin.startsWith("http://127.0.0.1:"), qPrintable(origin));
        morvanel::player::Settings settings;
        settings.ruffleDir = MORVANEL_RUFFLE_DIR;
        morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
        view = std::make_unique<QWebEngineView>();
        view->resize(morvanel::sample::kStageWidth, morvanel::sample::kStageHeight);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        player = new morvanel::player::Player(*view->page());
    }
    void cleanupTestCase() {
        view.reset();
        service.reset();
    }

    void plays_and_moves_data() {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QColor>("background");
        for (const auto& module : morvanel::sample::sample_modules()) {
            QTest::newRow(module.file_name.c_str())
                << QString::fromStdString(module.file_name)
                << QColor(module.background.red, module.background.green, module.background.blue);
        }
    }
    void plays_and_moves() {
        QFETCH(QString, file_name);
        QFETCH(QColor, background);
        // As the program shows it: the address as the page gives it, once decoded.
        QVERIFY(player->play(origin + "/swf/" + file_name));
        QTRY_VERIFY_WITH_TIMEOUT(shows_stage(*view, background), kLoadTimeout);
        const QImage before = view->grab().toImage();
        QTest::qWait(500);
        const QImage after = view->grab().toImage();
        QVERIFY(shows_stage(*view, background));
        const int changed = changed_pixels(before, after);
        QVERIFY2(changed > kMovingPixels, qPrintable(QString("%1 pixels changed").arg(changed)));
    }

private:
    std::unique_ptr<ChildProcess> service;
    QString origin;
    std::unique_ptr<QWebEngineView> view;
    morvanel::player::Player* player = nullptr;  // owned by the view's page
};

int main(int argc, char** argv) {
    morvanel::prepare_application();
    QApplication app(argc, argv);
    ModulesPlayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "modules_play_test.moc"
