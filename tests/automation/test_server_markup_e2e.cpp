// Names and words from the servers that carry markup naming a local picture: wherever the program
// shows them (labels, the status bar, buttons, lists, tool tips, the tray) they read as characters,
// and the picture is never read. A user signs in, the bot sends a train, and the feature pages load.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>

#include "automation/atlas.h"
#include "automation/bot.h"
#include "automation/riddles.h"
#include "automation/travel.h"
#include "automation/treasure.h"
#include "session/mainwindow.h"
#include "session/tray.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/automation.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;

namespace {

const char *const kPassword = "M4rkup-N4mes";
const char *const kDispatches[] = {"/traindb/TrainDispatch", "/traindb/LocTrainDispatch"};
// Named without a folder, so that no server's escaping of "/" can change the name: the program's
// working folder is the test's program folder, where the pictures are.
const char *const kPicture = "probe.png";
const char *const kCalibration = "calibration.png";

// What a source's names carry: a picture, and the source's name to tell them apart.
std::string markup(const std::string &source)
{
    return "<img src='" + std::string(kPicture) + "' alt='" + source + "'>";
}

// Every name of a definition file ("name" and "display_name" members) begins with the source's markup.
std::string markNames(std::string file, const std::string &source)
{
    for (const std::string key : {"\"name\":\"", "\"display_name\":\""}) {
        for (std::size_t at = file.find(key); at != std::string::npos; at = file.find(key, at + 1))
            file.insert(at + key.size(), markup(source));
    }
    return file;
}

std::string friendRow(const char *uid, const std::string &name)
{
    return std::string("{\"uid\":\"") + uid + "\",\"qzonename\":\"" + name + "\",\"exp\":2400,\"cash\":9000,"
        + "\"first_name\":\"" + name + "\",\"pic_square\":\"\",\"is_vip\":true,\"is_year_vip\":false,\"vip_level\":3}";
}

// Where the servers' words come from, and how the stand-in is made to give them with markup.
struct Source
{
    const char *name;
    std::function<void(StandIn::PlayerWorld &, StandIn::GamePlayer &)> plant;
    bool shown = true; // false: the program keeps these names but shows them nowhere
};

const Source kSources[] = {
    {"cars",
        [](StandIn::PlayerWorld &world, StandIn::GamePlayer &) {
            world.definitions.raw["car_defs.json"] = markNames(StandIn::carDefsFile(), "cars");
        }},
    {"houses",
        [](StandIn::PlayerWorld &world, StandIn::GamePlayer &) {
            world.definitions.raw["industry_node_defs.json"] = markNames(StandIn::industryDefsFile(), "houses");
        }},
    {"passengers",
        [](StandIn::PlayerWorld &world, StandIn::GamePlayer &) {
            world.definitions.raw["cargo_defs.json"] = markNames(StandIn::cargoDefsFile(), "passengers");
        }},
    {"items",
        [](StandIn::PlayerWorld &world, StandIn::GamePlayer &) {
            world.definitions.raw["midautumn_defs.json"] = markNames(StandIn::mixtureDefsFile(), "items");
        },
        false},
    {"levels",
        [](StandIn::PlayerWorld &world, StandIn::GamePlayer &) {
            world.definitions.raw["levels.json"] = markNames(StandIn::levelsFile(), "levels");
        },
        false},
    {"player", [](StandIn::PlayerWorld &, StandIn::GamePlayer &player) { player.name = markup("player") + "镇长"; }},
    {"friends",
        [](StandIn::PlayerWorld &, StandIn::GamePlayer &player) {
            player.friends = {friendRow("5353", markup("friends") + "李铁柱"), friendRow("6464", markup("friends"))};
        }},
    {"towns",
        [](StandIn::PlayerWorld &world, StandIn::GamePlayer &) {
            world.profiles["5353"] = markup("towns") + "李大山";
            world.trainFbuids["5001"] = {"5353"};
        }},
    {"rewards",
        [](StandIn::PlayerWorld &, StandIn::GamePlayer &player) {
            player.rewards.canGetNum = 1;
            player.rewards.conLoginDay = "\"" + markup("rewards") + "\"";
            player.rewards.giveItems = "[{\"id\":\"31\",\"cash\":\"" + markup("rewards")
                + "\"},{\"id\":\"32\",\"exp\":\"" + markup("rewards")
                + "\"},{\"id\":\"33\",\"item\":{\"pt\":\"1\",\"pid\":\"101\"}},"
                + "{\"id\":\"34\",\"wc\":1}]"; // the last one the bot picks by its keyword
        }},
    {"riddles",
        [](StandIn::PlayerWorld &, StandIn::GamePlayer &player) {
            StandIn::GameRiddle riddle;
            riddle.topic = markup("riddles") + "千条线，万条线";
            riddle.options[0] = markup("riddles") + "雨";
            riddle.options[1] = markup("riddles") + "雪";
            riddle.options[2] = markup("riddles") + "雾";
            player.riddles.list = {riddle};
        }},
    {"mine",
        [](StandIn::PlayerWorld &, StandIn::GamePlayer &player) {
            player.mine.shovels = 3;
            player.mine.rawDig = "{\"res\":0,\"box\":[{\"cash\":\"" + markup("mine") + "\"},{\"exp\":\""
                + markup("mine") + "\"},{\"its\":[{\"pt\":\"2\",\"pid\":\"301\"}]}]}";
        }},
    {"travel",
        [](StandIn::PlayerWorld &, StandIn::GamePlayer &player) {
            std::string cities = "[{\"name\":\"起点\",\"oil\":0}";
            for (int oil : {6, 9, 10, 15, 20, 40})
                cities += ",{\"name\":\"" + markup("travel") + std::to_string(oil) + "\",\"oil\":" + std::to_string(oil)
                    + "}";
            player.travel.cities = cities + "]";
            player.travel.totalOil = 7;
        }},
};

class ServerMarkup : public Testing::SignedIn
{
protected:
    static void SetUpTestSuite() { Testing::install_automation(); }

    ServerMarkup()
    {
        m_home.writeFile("train_config.ini",
            std::string("[配置]\nappParams=\n[") + m_keys.qq + "]\n首次=0\nTime=0\nTime2=0\n自动发送_Time=0\n");
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (const char *name : {kPicture, kCalibration})
            EXPECT_TRUE(picture.save(QString::fromStdString(m_home.file(name)), "PNG"));
        m_folder = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(m_home.path()));
        m_looking.setInterval(20);
        QObject::connect(&m_looking, &QTimer::timeout, [this] { look(); });
    }

    ~ServerMarkup() override
    {
        Session::set_tray_available_override(std::nullopt);
        QDir::setCurrent(m_folder);
    }

    // A town with a house, a friend's train at the station and a route with a friend on it.
    static StandIn::GamePlayer town()
    {
        const std::int64_t now = std::time(nullptr);
        StandIn::GamePlayer player;
        player.tripSeconds = 3600;
        StandIn::GameItem house;
        house.id = "9201";
        house.pid = "301";
        player.items.push_back(house);
        StandIn::GameTrain train;
        train.id = "8001";
        train.oid = "5001";
        train.arrOrNull = true;
        train.arrHere = now - 20;
        train.returnsToOwner = true; // a friend's: its owner's name is asked for once it is sent
        player.trains.push_back(train);
        StandIn::GameRoute route;
        route.id = "700";
        route.ctid = "103";
        route.fbuids = {5353};
        route.arrOrNull = true;
        route.arrHere = now - 20;
        player.routes.push_back(route);
        return player;
    }

    // Notes a text that holds a planted name, and whether it is drawn as markup.
    void note(const std::string &where, const QString &text, bool obeysMarkup)
    {
        if (text.contains(QLatin1String(kPicture)))
            m_shown[{where, text.toStdString()}] |= obeysMarkup;
    }

    static bool labelObeysMarkup(const QLabel &label)
    {
        switch (label.textFormat()) {
        case Qt::PlainText:
            return false;
        case Qt::AutoText:
            return Qt::mightBeRichText(label.text());
        default:
            return true;
        }
    }

    // Every text of every widget, of every item of a list or table, and of the tray as it is now.
    // A tool tip is drawn as rich text when it looks like it; a desktop takes markup in the tray's texts.
    void look()
    {
        for (QWidget *widget : QApplication::allWidgets()) {
            const std::string where
                = widget->metaObject()->className() + std::string(" ") + widget->objectName().toStdString();
            note(where + " tool tip", widget->toolTip(), Qt::mightBeRichText(widget->toolTip()));
            note(where + " title", widget->windowTitle(), false);
            if (const auto *label = qobject_cast<QLabel *>(widget))
                note(where, label->text(), labelObeysMarkup(*label));
            if (const auto *button = qobject_cast<QAbstractButton *>(widget))
                note(where, button->text(), false);
            if (const auto *line = qobject_cast<QLineEdit *>(widget))
                note(where, line->text(), false);
            if (const auto *edit = qobject_cast<QPlainTextEdit *>(widget))
                note(where, edit->toPlainText(), false);
            if (const auto *group = qobject_cast<QGroupBox *>(widget))
                note(where, group->title(), false);
            if (const auto *tabs = qobject_cast<QTabWidget *>(widget)) {
                for (int i = 0; i < tabs->count(); ++i) {
                    note(where + " tab", tabs->tabText(i), false);
                    note(where + " tab tool tip", tabs->tabToolTip(i), Qt::mightBeRichText(tabs->tabToolTip(i)));
                }
            }
            const QAbstractItemModel *model = nullptr;
            // A header view shares its table's model.
            if (const auto *view = qobject_cast<QAbstractItemView *>(widget);
                view && !qobject_cast<const QHeaderView *>(view))
                model = view->model();
            else if (const auto *combo = qobject_cast<QComboBox *>(widget))
                model = combo->model();
            for (int row = 0; model && row < model->rowCount(); ++row) {
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    note(where + " item", index.data(Qt::DisplayRole).toString(), false);
                    const QString tip = index.data(Qt::ToolTipRole).toString();
                    note(where + " item tool tip", tip, Qt::mightBeRichText(tip));
                }
            }
        }
        const QString raw = QStringLiteral("<img");
        if (const QSystemTrayIcon *icon = Session::tray_icon())
            note("tray tool tip", icon->toolTip(), icon->toolTip().contains(raw));
        const Session::ShownBalloon &balloon = Session::shown_balloon();
        note("tray balloon title", balloon.title, balloon.title.contains(raw));
        note("tray balloon", balloon.text, balloon.text.contains(raw));
    }

    // The places that show a source's names.
    std::set<std::string> placesOf(const std::string &source) const
    {
        std::set<std::string> places;
        for (const auto &[shown, obeys] : m_shown) {
            if (shown.second.find("alt='" + source + "'") != std::string::npos)
                places.insert(shown.first);
        }
        return places;
    }

    std::string logText() const
    {
        std::string text;
        for (const std::string &line : log())
            text += "\n  " + line;
        return text;
    }

    int dispatches() const
    {
        int n = 0;
        for (const char *role : {"game_1", "game_2"}) {
            for (const char *path : kDispatches)
                n += m_servers.count(role, path);
        }
        return n;
    }

    QString m_folder;
    QTimer m_looking;
    std::map<std::pair<std::string, std::string>, bool> m_shown; // (where, text): drawn as markup
};

TEST_F(ServerMarkup, EveryNameReadsAsCharactersAndNoPictureIsRead)
{
    // The watch sees a picture read when markup is obeyed, on this machine's file system.
    {
        Testing::FileOpens calibration(m_home.file(kCalibration));
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setText(QStringLiteral("<img src='%1'>").arg(QLatin1String(kCalibration)));
        label.show();
        (void)label.sizeHint(); // laid out, the text has its picture read
        ASSERT_TRUE(calibration.opened());
    }
    Testing::FileOpens picture(m_home.file(kPicture));

    StandIn::GamePlayer player = town();
    {
        std::lock_guard lock(m_servers.worldMutex());
        for (const Source &source : kSources)
            source.plant(m_servers.world().players, player);
    }
    // The car's name stays in the status bar while its dispatch is under way.
    for (const char *role : {"game_1", "game_2"}) {
        for (const char *path : kDispatches)
            m_servers.inject(role, path, StandIn::Fault::Delay, 1, 1500ms);
    }

    m_looking.start();
    ASSERT_NE(signIn(kPassword, player), nullptr);
    // The train and the route, then the bot stops of itself.
    control<QLineEdit>("编辑框1")->setText(QStringLiteral("2"));
    ASSERT_TRUE(Testing::run_until(
        [this] { return dispatches() >= 2 && !m_main->botTimer()->isActive() && !Automation::g_pass_busy; }, 90s))
        << dispatches() << " dispatches; log:" << logText();

    Automation::OnAtlasTabClick();
    Automation::LoadRiddles();
    Automation::RefreshTravel();
    Automation::OnMiningTabClick();
    Automation::OnDigClick();
    // Into the tray: the balloon names the player.
    Session::set_tray_available_override(true);
    m_main->showMinimized();
    ASSERT_TRUE(Testing::run_until([] { return Session::tray_icon_shown(); }, 10s));
    m_looking.stop();
    look();

    for (const Source &source : kSources) {
        if (source.shown) {
            EXPECT_FALSE(placesOf(source.name).empty()) << source.name << " shown nowhere";
        }
    }
    std::string obeyed;
    int obeyedCount = 0;
    for (const auto &[shown, obeys] : m_shown) {
        if (obeys) {
            ++obeyedCount;
            obeyed += "\n  " + shown.first + ": " + shown.second;
        }
    }
    EXPECT_EQ(obeyedCount, 0) << "texts drawn as markup:" << obeyed;
    EXPECT_FALSE(picture.opened()) << "the picture the markup names was read";
}

} // namespace
