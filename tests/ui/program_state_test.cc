// The program-wide state: the page text of the latest query lives until shutdown releases it,
// once.
#include <QTest>

#include "app/program_state.h"
#include "tests/support/scripted_server.h"

namespace {

struct Account : morvanel::AccountSource {
    std::string account_text() const override { return "123456789"; }
};

struct NoRows : morvanel::ResultList {
    void delete_all_items() override {}
    int item_count() const override { return 0; }
    int insert_item(std::string_view) override { return -1; }
    void set_item_text(int, int, std::string_view) override {}
};

}  // namespace

class ProgramStateTest : public QObject {
    Q_OBJECT

private slots:
    void pageTextIsReleasedOnce();
    void nothingToReleaseWithoutAQuery();
};

void ProgramStateTest::pageTextIsReleasedOnce() {
    // The program's own fetch, sent to a loopback server posing as the proxy.
    morvanel::testing::ScriptedServer proxy;
    proxy.respond(morvanel::testing::page("<html>a page</html>"));
    qputenv("http_proxy", QByteArray::fromStdString(proxy.url("")));
    qunsetenv("no_proxy");

    morvanel::init_program_state();
    NoRows list;
    morvanel::program_lookup().run_lookup(Account(), list);
    QCOMPARE(morvanel::program_lookup().page_text(), "<html>a page</html>");

    QVERIFY(morvanel::release_program_state());
    QVERIFY(!morvanel::release_program_state());  // a second shutdown finds nothing left
}

void ProgramStateTest::nothingToReleaseWithoutAQuery() {
    morvanel::init_program_state();
    QCOMPARE(morvanel::program_lookup().page_text(), "");
    QVERIFY(!morvanel::release_program_state());
}

QTEST_GUILESS_MAIN(ProgramStateTest)
#include "program_state_test.moc"
