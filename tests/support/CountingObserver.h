#pragma once

#include "core/StringsObserver.h"

// Counts what a view would hear of a list's changes.
class CountingObserver : public StringsObserver {
public:
    int inserts = 0;
    int others = 0; // every notice but a reset, inserts included
    int resets = 0;
    int openResets = 0; // resets begun and not yet ended

    void BeforeInsert(int) override
    {
        ++inserts;
        ++others;
    }
    void AfterInsert() override {}
    void BeforeRemove(int) override { ++others; }
    void AfterRemove() override {}
    void BeforeMove(int, int) override { ++others; }
    void AfterMove() override {}
    void Changed(int) override { ++others; }
    void BeforeReset() override
    {
        ++resets;
        ++openResets;
    }
    void AfterReset() override { --openResets; }
};
