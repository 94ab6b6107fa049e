/*
 * Derives the scenario change for a date and place. UpdateScenarioValues first writes the date's
 * value into column 15 of each point, which ScenarioValue later reads when no grid is used; after
 * a change of date it must run again before the lookup.
 */
#include "meteo/interpolation/interpolation_postprocessing.h"

#include "framework/calendar.h"

double MonthCentreValue(const ScenarioRow& row, long day, long month, long year)
{
    // Monthly value of month k, cyclic: month 0 is December, month 13 January.
    auto F = [&](long k) { return row.column[(k + 11) % 12 + 3]; };
    const double d = static_cast<double>(day);
    // On 25 April D is 30, giving 10/30 of May and 20/30 of April.
    if (day > 15) {
        const double D = calendar::MonthLength(month, year);
        return ((d - 15.0) / D) * F(month + 1) + ((D - d + 15.0) / D) * F(month);
    }
    // January borrows the length of the previous year's December, as month 0 has none.
    const double D = month == 1 ? calendar::MonthLength(12, year - 1) : calendar::MonthLength(month - 1, year);
    return ((D - 16.0 + d) / D) * F(month) + ((16.0 - d) / D) * F(month - 1);
}

void UpdateScenarioValues(ScenarioRow* rows, int count, long day, long month, long year)
{
    for (int r = 0; r < count; ++r) rows[r].column[15] = MonthCentreValue(rows[r], day, month, year);
}

double ScenarioValue(const ScenarioSource& scenario, int row, int column, double x, double y)
{
    if (scenario.OnGrid()) return scenario.grid[row][column];
    double value = 0.0, best = 1e15;
    for (int r = 0; r < scenario.rowCount; ++r) {
        const double dx = scenario.rows[r].column[1] - x, dy = scenario.rows[r].column[2] - y;
        const double d2 = dx * dx + dy * dy;
        // With <= a later point at equal distance replaces the earlier one.
        if (d2 <= best) {
            best = d2;
            value = scenario.rows[r].column[15];
        }
    }
    return value;
}
