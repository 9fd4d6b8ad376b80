#include "core/messages.h"

namespace veldrin {
namespace {

constexpr MessageText kMessages[] = {
    {"", ExitStatus::kWriteFailed},
    {"パラメタ（%s）の指定が間違っています。\n", ExitStatus::kParameter},
    {"ＴＩＦＦファイルが指定されてません。", ExitStatus::kParameter},
    {"ＴＩＦＦファイルをオープンできません。\n", ExitStatus::kOpen},
    {"ＭＡＧファイルをオープンできません。\n", ExitStatus::kOpen},
    {"ＴＩＦＦファイルとＭＡＧファイルが同じファイルです。\n", ExitStatus::kOpen},
    {"ＭＡＧファイルとして指定したファイルはＴＩＦＦファイルです。\n", ExitStatus::kOpen},
    {"ＴＩＦＦファイルを読めません。\n", ExitStatus::kRefused},
    {"ＴＩＦＦファイルが途中で終りました。\n", ExitStatus::kRefused},
    {"Byte orderが未定義の値です。\n", ExitStatus::kRefused},
    {"このファイルは横幅が大きすぎます。\n", ExitStatus::kRefused},
    {"申し訳有りませんが，横幅が偶数でないため対応できません。\n", ExitStatus::kRefused},
    {"このファイルは縦幅が大きすぎます。\n", ExitStatus::kRefused},
    {"圧縮はサポートしていません。\n", ExitStatus::kRefused},
    {"残念ながらこのパレット形式は表示できません。\n", ExitStatus::kRefused},
    {"画像データ部がありません。\n", ExitStatus::kRefused},
    {"このＴＩＦＦファイルは２５６色ではありません(bits=%d)。\n", ExitStatus::kRefused},
    {"ＴＩＦＦファイルのパレットが読めません。\n", ExitStatus::kRefused},
    {"メモリが少なくて動きません。\n", ExitStatus::kRefused},
    {"メモリが少なくて動きません．\n", ExitStatus::kRefused},
    {"ＴＩＦＦファイルが途中で終りました。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(1)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(2)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(3-1)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(3-2)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(4)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(5)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(6-1)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(6-2)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(6-3)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(7)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(8)。\n", ExitStatus::kWriteFailed},
    {"ＭＡＧファイルの書き込みに失敗しました(9-1)．\n", ExitStatus::kWriteFailed},
};

static_assert(std::size(kMessages) == static_cast<std::size_t>(Message::kWrite9_1) + 1,
              "one text for every message");

}  // namespace

const MessageText& messageText(Message message) {
  return kMessages[static_cast<std::size_t>(message)];
}

void Failure::print(Console& console) const {
  if (!message_) return;  // the tools print their own English line
  const char* text = messageText(*message_).text;
  switch (*message_) {
    case Message::kUsage:
      return;  // the usage text is printed by the driver itself
    case Message::kParameterError:
      console.print(text, argument_.c_str());
      return;
    case Message::kNot256Colours:
      console.print(text, static_cast<int>(number_));
      return;
    default:
      console.print(text, 0);  // texts without a placeholder ignore the argument
      return;
  }
}

}  // namespace veldrin
