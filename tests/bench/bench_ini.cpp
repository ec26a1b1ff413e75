// Benchmark, run by hand: a settings file of 100,000 accounts (2.9 MB), as the start uses it: the
// login window's list of saved accounts, the settings page's reads of one account, the check at start,
// and one save. Usage: bench_ini [runs] (default 5).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>

#include "common/ini.h"
#include "support/testsupport.h"

namespace {

// The labels printed below spell out the count of 22, so adding or removing a key here means
// changing them too. Of these keys the generated sections hold only Time; the other 21 are looked
// up and not found.
const char *const kPageKeys[] = {"Time", "Time2", "Time3", "Time4", "自动接受", "自动发送", "空间校友", "自动升级房屋",
    "自动创建", "自动好友", "自动升级", "城市之家", "动物乐园", "包括好友", "中国风", "安全模式", "自动发送_Time",
    "自动领取奖品", "自动领取奖品关键字", "动画总动员", "升级新", "appParams"};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int sections = 100000;

    Testing::TempHome home;
    std::string text = "[配置]\nappParams=\n";
    // Nine-digit names keep every section the same size: 13 bytes for the blank line and the name,
    // 9 for the first key and 7 for Time. That is 29 bytes, so 100,000 sections make the 2.9 MB.
    for (int i = 0; i < sections; ++i)
        text += "\n[" + std::to_string(100000000 + i) + "]\n首次=0\nTime=5\n";
    home.writeFile("train_config.ini", text);
    const std::string file = home.iniPath();
    // The section written last, 100099999; a search from the top of the file passes all the others
    // first.
    const std::string last = std::to_string(100000000 + sections - 1);

    std::size_t names = 0;
    std::printf("%d sections, %.2f MB; median of %d runs\n", sections, double(text.size()) / 1e6, runs);
    std::printf("%-48s %10.1f ms\n", "section names (the login window's accounts)",
        Testing::median_ms(runs, [&] { names = Common::ini_section_names(file).size(); }));
    std::printf("%-48s %10.1f ms\n", "one key of the last account",
        Testing::median_ms(runs, [&] { (void)Common::ini_read(file, last, "Time", "2"); }));
    std::printf("%-48s %10.1f ms\n", "22 keys of the last account, one by one", Testing::median_ms(runs, [&] {
        for (const char *key : kPageKeys)
            (void)Common::ini_read(file, last, key, "1");
    }));
    // One call fetches the section and the keys are taken from that result, while the step above
    // names the file again for each key.
    std::printf("%-48s %10.1f ms\n", "the same 22 keys as the settings page reads them", Testing::median_ms(runs, [&] {
        const Common::IniSection saved = Common::ini_read_section(file, last);
        for (const char *key : kPageKeys)
            (void)saved.value(key, "1");
    }));
    std::printf("%-48s %10.1f ms\n", "the check at start",
        Testing::median_ms(runs, [&] { (void)Common::ini_file_problem(file); }));
    // Timed after the reads, because it changes Time from 5 to 6 and they would otherwise not see
    // the file as generated.
    std::printf("%-48s %10.1f ms\n", "one save of the last account",
        Testing::median_ms(runs, [&] { Common::ini_write(file, last, "Time", "6"); }));
    std::printf("names: %zu\n", names);
    return 0;
}
