/*
 * Computes how much of the water reaching a cell's surface in a step enters the soil and how much
 * runs off directly. SoilTermsOf prepares the part of the built-in formulas that depends on the
 * soil, and TimeSinceTillage the age of the tilled surface. ComputeCell updates rain pause and
 * energy, derives the infiltration capacity from them by formula or by user statements, and splits
 * the water. TracerOut needs the U and DR of that split, so it belongs after ComputeCell, and
 * TracerIntoSurface before it.
 */
#include "lateral/silting_up/silting_up_cell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lateral/silting_up/formula_parser.h"

namespace silting_up {

namespace {

// Coefficients of sand, silt, clay and stones1..stones4 in the exponent of Dg.
constexpr double GrainCoefficients[7] = {5.100385157531412,  2.1003620619491743, -1.0969100130080562,
                                         7.100370545117563,  8.100370545117563,  9.100370545117563,
                                         10.100370545117563};

// Evaluates statements [first, last); -1 or the index of the first that fails: one the parser
// refuses, or one whose value is no finite number (a division by zero, say).
int Evaluate(const Statements& s, std::size_t first, std::size_t last)
{
    // Stops at the first failure, so the parser still holds that statement's result and value for
    // the message. A success text is "Ans = " and a number, which cannot contain "Error".
    for (std::size_t i = first; i < last; ++i)
        if (std::strstr(s.parser->Parse((*s.list)[i].c_str()), "Error") || !std::isfinite(s.parser->Ans()))
            return static_cast<int>(i);
    return -1;
}

double Read(VariableList& variables, const char* name)
{
    double value = 0.0;  // a variable the statements leave unset reads as 0
    variables.GetVariable(name, value);
    return value;
}

}  // namespace

SoilTerms SoilTermsOf(const double fractions[7], const Parameters& p)
{
    SoilTerms t;
    const double sand100 = 100.0 * fractions[0];
    t.Dg = GrainSizeIndex(fractions);
    t.Iinf = p.B * std::pow(t.Dg, p.C) * std::pow(sand100, p.D);
    t.CvSoil = p.E * std::pow(sand100, p.F) * std::pow(t.Dg, p.G);
    return t;
}

std::size_t SecondGroupStart(const std::vector<std::string>& list)
{
    // This is a plain text search: "V = 3" with a blank is not found. Without a match all
    // statements run in the first group, before the energy is updated.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].find("V=") != std::string::npos) return i;
    return list.size();
}

// Pure sand gives 10^(0.5 * 5.1004), about 355, and pure clay about 0.28.
double GrainSizeIndex(const double fractions[7])
{
    double sum = 0.0;
    for (int i = 0; i < 7; ++i) sum += GrainCoefficients[i] * fractions[i];
    return std::pow(10.0, 0.5 * sum);
}

// Needs days[1..count] in rising order. With days {-66, 100, 300} and count 2, day 50 counts from
// the tillage of the year before, 50 + 66 = 116, and day 150 gives 50.
double TimeSinceTillage(int jd, int count, const int* days)
{
    if (!days || days[0] < -9997) return 0.0;
    double tsbb;
    if (count >= 1 && jd >= days[count]) {
        tsbb = jd - days[count];
    } else if (count >= 1) {
        if (jd < days[1]) {
            tsbb = jd - days[0];
        } else {
            int i = 2;
            while (i < count && jd >= days[i]) ++i;
            tsbb = jd - days[i - 1];
        }
    } else {
        return 0.0;
    }
    // On the day of tillage the difference is 0; 0.3 keeps it positive, since ComputeCell
    // accumulates energy only for TSBB above 0.
    return tsbb <= 0.0 ? 0.3 : tsbb;
}

double RainEnergy(double P)
{
    // Near zero the logarithm would make the energy negative. At the upper limit the formula gives
    // 28.32, so it meets the constant almost without a step.
    if (P <= 0.05) return 0.0;
    if (P >= 76.2) return 28.33;
    return 11.89 + 8.73 * std::log10(P);
}

// On failure state and out may be partly updated, so the caller must not store them.
int ComputeCell(const CellInput& in, CellState& state, CellOutput& out, int method, const Parameters& p,
                const Statements& statements)
{
    const double dt = in.dt;
    const double P = in.Win / (dt / 60.0);  // mm/h
    if (P > 0.05)
        state.RP = 0.0;
    else
        state.RP += dt / 1440.0;

    VariableList* variables = nullptr;
    if (method != 3) {
        out.Iinf = in.soil.Iinf;
        out.ekin = RainEnergy(P);
        out.Cv = in.TSBB > 0.0 ? in.soil.CvSoil * std::pow(in.TSBB, p.H) : 0.0;
        out.I0 = p.A;
    } else {
        variables = &statements.parser->Variables();
        static const char* const parameterNames[10] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
        for (int i = 0; i < 10; ++i) variables->SetVariable(parameterNames[i], in.suPar ? in.suPar[i] : 0.0);
        variables->SetVariable("K", in.soil.Dg);
        variables->SetVariable("L", in.sand);
        variables->SetVariable("M", in.clay);
        variables->SetVariable("N", in.silt);
        variables->SetVariable("O", in.TSBB);
        variables->SetVariable("P", P);
        variables->SetVariable("Q", state.EKIN);
        variables->SetVariable("R", dt);
        const int failed = Evaluate(statements, 0, statements.secondGroup);
        if (failed >= 0) return failed;
        out.Cv = Read(*variables, "Z");
        out.ekin = Read(*variables, "W");
        out.I0 = Read(*variables, "X");
        out.Iinf = Read(*variables, "Y");
    }

    if (in.TSBB > 0.0) {
        const double added = P * out.ekin * (1.0 - in.cover) * dt / 60.0;
        // A pause shorter than minRainPause continues the event and its energy adds up; otherwise
        // the sum restarts with this step alone.
        state.EKIN = in.minRainPause > state.RP ? state.EKIN + added : added;
    } else {
        state.EKIN = 0.0;
    }

    if (method != 3) {
        // EKIN must be updated before this. At EKIN 0 the rate is I0, and it falls towards Iinf as
        // the energy grows.
        out.V = (out.Iinf + (out.I0 - out.Iinf) * std::exp(-out.Cv * state.EKIN)) * dt / 60.0;
    } else {
        // The first group saw the energy of the former step in Q; the second needs the new one.
        variables->SetVariable("Q", state.EKIN);
        const int failed = Evaluate(statements, statements.secondGroup, statements.list->size());
        if (failed >= 0) return failed;
        out.V = Read(*variables, "V");
        if (out.V < 0.0) return NegativeCapacity;
    }

    out.U = in.Win + in.Ssurf;
    // With U = 12 and V = 5, 7 mm run off and 5 go to the soil.
    out.DR = in.tillage ? out.U - std::min(out.U, out.V) : 0.0;
    out.toSoil = out.U - out.DR;
    return -1;
}

// For an evaporating tracer storage is a concentration: 2 mm at 5 and 3 mm at 10 mix to (10 + 30)
// / 5 = 8. For the others it is an amount.
double TracerIntoSurface(double storage, double cin, double Win, double Ssurf, bool evaporating, bool radioactive,
                         double decayPerStep)
{
    if (radioactive) storage *= decayPerStep;
    if (Win > 0.0) {
        if (evaporating) {
            const double total = Ssurf + Win;
            storage = total == 0.0 ? 0.0 : (storage * Ssurf + cin * Win) / total;
        } else {
            storage += Win * cin;
        }
    }
    return storage;
}

void TracerOut(double& storage, double& flux, double U, double DR, bool evaporating, double maxConc)
{
    if (!(DR > 0.0)) return;
    if (evaporating) {
        flux = storage;
        return;
    }
    // With U 10, DR 5 and storage 30, x is 20; if the limit does not bind, 10 stays and the flux
    // is 4. Flux times DR is what the storage loses.
    const double x = DR + U <= 0.0 ? 0.0 : U * storage / (DR + U);
    const double y = std::min(U * maxConc, x);
    storage -= y;
    flux = y / DR;
}

}  // namespace silting_up
