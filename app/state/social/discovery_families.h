#pragma once

// The discovery concern's families, built together over one set of hooks:
// knocks and address-book links read the findable numbers' token cache and
// relay client.

#include "app/state/social/address_book_linking.h"
#include "app/state/social/findable_numbers.h"
#include "app/state/social/knock_family.h"

namespace velkani {

struct DiscoveryFamilies {
    explicit DiscoveryFamilies(const DiscoveryHooks& hooks)
        : numbers(hooks), knocks(hooks, numbers), addressBook(hooks, numbers)
    {
    }

    FindableNumbers numbers;
    KnockFamily knocks;
    AddressBookLinking addressBook;
};

} // namespace velkani
