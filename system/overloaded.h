// The cases of a std::visit, one lambda per alternative.
#pragma once

namespace corridex {

template <typename... Case> struct Overloaded : Case... { using Case::operator()...; };
// Clang before 17 deduces no aggregate's arguments by itself.
template <typename... Case> Overloaded(Case...) -> Overloaded<Case...>;

} // namespace corridex
