#include "sample/service/sample_site.h"

#include "sample/modules/sample_modules.h"
#include "sample/service/cp936.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace morvanel::sample {
namespace {

constexpr std::string_view kModuleType = "application/x-shockwave-flash";
constexpr std::string_view kWindowType = "text/xml; charset=GBK";
constexpr std::string_view kPageType = "text/html; charset=utf-8";

constexpr std::string_view kModuleFolder = "/swf/";
constexpr std::string_view kGuestbookPath = "/pages/guestbook.html";

// One entry of a custom window. The texts here and below are this file's own and hold no markup
// characters, so they go into the pages unescaped.
struct Item {
    std::string_view type;  // "flash" or "html"
    std::string title;
    std::string path;  // at the service's origin
    std::string_view description;
};

struct Window {
    std::string_view account;
    std::string_view nick;
    std::string_view title;
    std::string_view greeting;
    std::vector<Item> items;
};

// The markup of `window` in UTF-8. Each address is followed directly by the width attribute,
// and nothing else in the page has a width, as in the real service's pages.
std::string window_markup(const Window& window, std::string_view origin) {
    std::string page = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<qzml version=\"2.0\">\n";
    page += "<custom_window uin=\"" + std::string(window.account) + "\" nick=\"" +
            std::string(window.nick) + "\" updated=\"2008-03-16\">\n";
    page += "<title>" + std::string(window.title) + "</title>\n";
    page += "<greeting>" + std::string(window.greeting) + "</greeting>\n";
    page += "<items count=\"" + std::to_string(window.items.size()) + "\">\n";
    for (const Item& item : window.items) {
        page += "<item type=\"" + std::string(item.type) + "\" title=\"" + item.title +
                "\" swfsrc=\"" + std::string(origin) + item.path +
                "\" width=\"270\" height=\"184\" desc=\"" + std::string(item.description) +
                "\"/>\n";
    }
    page += "</items>\n</custom_window>\n</qzml>\n";
    return page;
}

constexpr std::string_view kNoWindowMarkup =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<qzml version=\"2.0\">\n"
    "<error code=\"-4001\" msg=\"该用户还没有设置自定义窗口\"/>\n</qzml>\n";

constexpr std::string_view kGuestbook = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>阿木的留言板</title>
<style>
body { margin: 0; font-family: sans-serif; font-size: 13px; background: #fdf6e3; color: #4a3b2a; }
h1 { margin: 0; padding: 8px 10px; font-size: 15px; background: #e8a33d; color: #fff; }
ul { list-style: none; margin: 0; padding: 4px 10px; }
li { padding: 5px 0; border-bottom: 1px dashed #d8c8a8; }
.who { color: #b0602a; font-weight: bold; }
.when { float: right; color: #998; font-size: 11px; }
</style>
</head>
<body>
<h1>阿木的留言板</h1>
<ul>
<li><span class="who">小橘子</span>：你的星系动画好漂亮！<span class="when">3月16日</span></li>
<li><span class="who">晴天</span>：路过，踩一踩～<span class="when">3月15日</span></li>
<li><span class="who">阿木</span>：谢谢大家来玩，有空常来！<span class="when">3月14日</span></li>
</ul>
</body>
</html>
)";

std::string cp936(std::string_view utf8) {
    std::optional<std::string> converted = utf8_to_cp936(utf8);
    if (!converted) throw std::runtime_error("the system cannot convert text to code page 936");
    return std::move(*converted);
}

}  // namespace

SampleSite::SampleSite(std::string_view origin)
    : no_window_{std::string(kWindowType), cp936(kNoWindowMarkup)} {
    const std::vector<SampleModule> modules = all_modules();
    for (const SampleModule& module : modules) {
        const std::string path = std::string(kModuleFolder) + module.file_name;
        const Resource resource{std::string(kModuleType), module.bytes};
        files_.emplace(path, resource);
        files_.emplace(cp936(path), resource);  // the same key for an ASCII name
    }
    files_.emplace(kGuestbookPath, Resource{std::string(kPageType), std::string(kGuestbook)});

    const auto module_item = [&](std::string_view file_name, std::string_view description) {
        const auto module = std::find_if(modules.begin(), modules.end(),
                                         [&](const auto& m) { return m.file_name == file_name; });
        if (module == modules.end())
            throw std::logic_error("no sample module " + std::string(file_name));
        return Item{"flash", module->title, std::string(kModuleFolder) + module->file_name,
                    description};
    };
    const Window windows[] = {
        {"10001",
         "小橘子",
         "小橘子的动画收藏",
         "欢迎来到我的空间！这里是我收藏的几个小动画，双击就能看，喜欢的话复制地址带走吧～",
         {module_item("星空.swf", "满天的星星一闪一闪，看到流星的时候记得许个愿。"),
          module_item("pinwheel.swf", "小时候最喜欢的纸风车，风一吹就转个不停。"),
          module_item("bouncing_balls.swf", "三个彩色小球蹦蹦跳跳，看着心情就变好了。"),
          module_item("equalizer.swf", "跟着音乐一起跳动的彩色音柱。")}},
        {"10002",
         "阿木",
         "阿木的小窝",
         "一个小动画，还有我的留言板，欢迎来踩踩！",
         {module_item("planets.swf", "太阳、行星和月亮，一圈一圈地转个不停。"),
          Item{"html", "留言板", std::string(kGuestbookPath), "有什么想说的，都写在这里吧。"}}},
        {"10003", "晴天", "晴天的空间", "这里暂时还没有放任何东西，过几天再来看看吧！", {}},
        {"10004",
         "点点",
         "点点的小游戏",
         "做了一个会变色的按钮，快来点点看！",
         {module_item(button::kFileName,
                      "点一下中间的绿色按钮，蓝色就变成橙色；再点一下，又变回蓝色。")}},
    };
    for (const Window& window : windows) {
        windows_.emplace(window.account,
                         Resource{std::string(kWindowType), cp936(window_markup(window, origin))});
    }
}

const Resource& SampleSite::custom_window(std::string_view account) const {
    const auto window = windows_.find(account);
    return window == windows_.end() ? no_window_ : window->second;
}

const Resource* SampleSite::find(std::string_view path) const {
    const auto file = files_.find(path);
    return file == files_.end() ? nullptr : &file->second;
}

}  // namespace morvanel::sample
