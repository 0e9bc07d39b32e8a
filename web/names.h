// The names the page gives what it makes: the animation made from pictures,
// and the files exported from an animation.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zoetra::web {

// The name the made animation is offered under before the user changes it:
// the first picture in the converter's order, without folder, extension and
// the number that ends it, in capitals, as the converter would name its
// output when given that stem: frame001.tga ... gives FRAME.FLI. A stem left
// empty ("001.tga") gives the converter's own fallback name. With
// `by_number`, the first in the order of the numbers in their names.
std::string made_name(std::span<const std::string> pictures, bool by_number = false);

// What the name field holds, as the converter names its output: in
// capitals, the extension .FLI. Only the last component of a path counts,
// as a download cannot name a folder; an empty field gives the fallback.
std::string output_name(std::string_view typed);

// An export of the animation `animation` in a format with extension
// `extension` ("gif"): MOVIE.FLI gives MOVIE.gif.
std::string export_name(std::string_view animation, std::string_view extension);

}  // namespace zoetra::web
