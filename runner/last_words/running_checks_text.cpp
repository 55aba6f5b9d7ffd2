/*
 * Walks the running checks twice, once to count them and choose the wording, then again to append
 * their names to the caller's text through a callback that gets its list as an untyped context
 * pointer.
 */
#include "runner/last_words/running_checks_text.hpp"

#include <cstddef>
#include <string_view>

#include "runner/last_words/running_checks.hpp"

namespace runner::last_words {

namespace {

// Collects the running checks' names into a text, separated by ", ".
class NameList {
public:
    static void visit(std::string_view name, void* context)
    {
        auto& list = *static_cast<NameList*>(context);
        // The separator goes before a name, so none trails after the last.
        if (list.count_ != 0) list.text_.add(", ");
        list.text_.add(name);
        ++list.count_;
    }
    explicit NameList(SignalSafeText& text) noexcept : text_(text) {}
    std::size_t count() const noexcept { return count_; }

private:
    SignalSafeText& text_;
    std::size_t count_ = 0;
};

}  // namespace

void add_running_checks(SignalSafeText& text) noexcept
{
    // Counting first picks the wording.
    std::size_t count = 0;
    const std::size_t unlisted = last_words::for_each_running_check(
        [](std::string_view, void* context) { ++*static_cast<std::size_t*>(context); }, &count);
    if (count == 0 && unlisted == 0) {
        text.add("while no test was running\n");
        return;
    }
    text.add("while these tests were running: ");
    NameList list(text);
    (void)last_words::for_each_running_check(&NameList::visit, &list);
    if (unlisted != 0) {
        // Tests what the second walk wrote, not the first count, so the comma fits the text: names
        // a and b with 2 unlisted give "a, b, and 2 more", no names "and 2 more".
        if (list.count() != 0) text.add(", ");
        text.add("and ");
        text.add_number(static_cast<long long>(unlisted));
        text.add(" more");
    }
    text.add("\n");
}

}  // namespace runner::last_words
