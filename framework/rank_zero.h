#pragma once
#include <functional>

// Runs work on rank 0 alone; a failure there reaches every process, which all throw its
// code (only rank 0 has written the entry). Collective when size > 1.
void OnRankZero(int rank, int size, const std::function<void()>& work);
