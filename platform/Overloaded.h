#pragma once

namespace quorvel {

// One visitor made of several lambdas, for std::visit over a variant: each alternative goes to the lambda
// that takes it.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Clang before 17 deduces an aggregate's template arguments only with a guide.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace quorvel
