#pragma once
// Clip names in Japanese for the studio's text figures: kanji of the first school years with
// hiragana and katakana, as an animator's file might hold them, some 400 different characters
// over 100 names.
#include <string>
#include <vector>

namespace kalvix::testing {

inline std::vector<std::string> japanese_clip_names(std::size_t count) {
    static const std::u32string kanji =
        U"一右雨円王音下火花貝学気九休玉金空月犬見五口校左三山子四糸字耳七車手十出女小上森人水正生青夕石赤千川先早草足村大男竹"
        U"中虫町天田土二日入年白八百文木本名目立力林六引羽雲園遠何科夏家歌画回会海絵外角楽活間丸岩顔汽記帰弓牛魚京強教近兄形計"
        U"元言原戸古午後語工公広交光考行高黄合谷国黒今才細作算止市矢姉思紙寺自時室社弱首秋週春書少場色食心新親図数西声星晴切雪"
        U"船線前組走多太体台地池知茶昼長鳥朝直通弟店点電刀冬当東答頭同道読内南肉馬売買麦半番父風分聞米歩母方北毎妹万明鳴毛門夜"
        U"野友用曜来里理話";
    static const std::u32string kana = U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
                                       U"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";
    const auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
        return out;
    };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name;
        for (std::size_t k = 0; k < 3; ++k) name += utf8(kanji[(i * 3 + k) % kanji.size()]);
        for (std::size_t k = 0; k < 2; ++k) name += utf8(kana[(i * 7 + k * 31) % kana.size()]);
        name += ' ';
        name += std::to_string(i + 1);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace kalvix::testing
