// Each of the project's own modules, served by the sample service, plays in the program's player
// and moves: two pictures of the view half a second apart differ. And the module with a button
// takes a click: the pointer over the button lights it up, and a click shows the other frame.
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
// How long a shown module may take to answer the pointer on a busy machine.
constexpr int kInputTimeout = 15'000;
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

QColor colour(morvanel::swf::Rgb rgb) {
    return {rgb.red, rgb.green, rgb.blue};
}

QPoint pixel(morvanel::swf::Point point) {
    return {static_cast<int>(point.x), static_cast<int>(point.y)};
}

// Whether the view shows the button module's frame of `background`, with its button as `face`.
bool shows_button_frame(QWebEngineView& view, morvanel::swf::Rgb background,
                        morvanel::swf::Rgb face) {
    namespace button = morvanel::sample::button;
    const QImage picture = view.grab().toImage();
    return near(picture.pixelColor(pixel(button::kClickPoint)), colour(face)) &&
           std::ranges::all_of(button::kBackgroundPoints, [&](morvanel::swf::Point point) {
               return near(picture.pixelColor(pixel(point)), colour(background));
           });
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
        QVERIFY(player->play(QUrl(origin + "/swf/" + file_name)));
        QTRY_VERIFY_WITH_TIMEOUT(shows_stage(*view, background), kLoadTimeout);
        // It moves: the picture changes by more than a few pixels, still on its stage.
        const QImage before = view->grab().toImage();
        QTRY_VERIFY_WITH_TIMEOUT(changed_pixels(before, view->grab().toImage()) > kMovingPixels,
                                 kLoadTimeout);
        QVERIFY(shows_stage(*view, background));
    }

    // Real input: mouse events sent to the widget that renders the page (the view's focus proxy),
    // which the web engine hands to the page as the pointer's own.
    void clicking_the_button_shows_the_other_frame() {
        namespace button = morvanel::sample::button;
        QVERIFY(player->play(QUrl(origin + "/swf/" + QString::fromUtf8(button::kFileName))));
        QTRY_VERIFY_WITH_TIMEOUT(shows_button_frame(*view, button::kFirstBackground, button::kUp),
                                 kLoadTimeout);
        QWidget* const renderer = view->focusProxy();
        QVERIFY(renderer != nullptr);
        const QPoint click = renderer->mapFrom(view.get(), pixel(button::kClickPoint));
        // Each step waits for the button's own answer: lit under the pointer, darker while
        // pressed, with the frame unchanged until the press is released over it.
        QTest::mouseMove(renderer, click);
        QTRY_VERIFY_WITH_TIMEOUT(shows_button_frame(*view, button::kFirstBackground, button::kOver),
                                 kInputTimeout);
        QTest::mousePress(renderer, Qt::LeftButton, {}, click);
        QTRY_VERIFY_WITH_TIMEOUT(shows_button_frame(*view, button::kFirstBackground, button::kDown),
                                 kInputTimeout);
        QTest::mouseRelease(renderer, Qt::LeftButton, {}, click);
        QTRY_VERIFY_WITH_TIMEOUT(
            shows_button_frame(*view, button::kSecondBackground, button::kOver), kInputTimeout);
        // A second click, press and release at once, brings the first frame back.
        QTest::mouseClick(renderer, Qt::LeftButton, {}, click);
        QTRY_VERIFY_WITH_TIMEOUT(shows_button_frame(*view, button::kFirstBackground, button::kOver),
                                 kInputTimeout);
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
