/*
 * Stores raster grids as records of compressed netCDF-4 files and loads single records from files
 * named as file<variable>step. On the writing side, WriteLayer chooses between creating a file,
 * appending a record and adding a variable, by the names this object has already written; each
 * choice opens and closes the file itself. The reader keeps its files open across calls until
 * CloseAll. In memory, grids run column by column with the northernmost row first, and the code
 * keeps or restores that order in both directions. Library exceptions and LayoutError end in
 * errors.Fatal.
 */
#include "framework/netcdf_grid_files.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <netcdf>
#include <stdexcept>

#include "framework/diagnostics_log.h"

using netCDF::NcDim;
using netCDF::NcFile;
using netCDF::NcType;
using netCDF::NcVar;
using netCDF::NcVarAtt;
using netCDF::exceptions::NcException;

namespace {

constexpr int DeflateLevel = 9;
constexpr int FileError = 26;           // a netCDF file cannot be written or read
constexpr int ReadNameError = 50;  // a read name without "<" or ">"
// Raised when a file that is not yet open would exceed MaxOpenFiles.
constexpr int TooManyFilesError = 1100;
// Ten digits reach at most 9999999999, so std::stoull cannot overflow on a text that IsStepText
// accepts.
constexpr std::size_t MaxStepDigits = 10;

// A file whose content does not fit what is to be written or read; reported like an error
// of the netCDF library.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library's message without the source position that the C++ interface appends.
std::string LibraryMessage(const std::exception& error)
{
    // A message without a line break is returned whole, because find then gives npos.
    const std::string text = error.what();
    return text.substr(0, text.find('\n'));
}

// Compression has to be set between defining the variable and writing its first values; the
// library refuses it later. Shuffling is off and deflating on, which needs a file in netCDF-4
// format.
NcVar AddCompressedVariable(NcFile& file, const std::string& name, const NcType& type,
                            const std::vector<NcDim>& dimensions)
{
    NcVar variable = file.addVar(name, type, dimensions);
    variable.setCompression(false, true, DeflateLevel);
    return variable;
}

// Guards writes into an existing file: a smaller grid would otherwise be stored as a part of each
// record without any error from the library. The length of t is not compared, since it grows with
// the records.
void CheckGridDimensions(const NcDim& t, const NcDim& x, const NcDim& y, std::size_t rows,
                         std::size_t columns)
{
    if (t.isNull() || x.isNull() || y.isNull() || x.getSize() != columns || y.getSize() != rows)
        throw LayoutError("the file's dimensions t, x and y do not hold a grid of " +
                          std::to_string(rows) + " rows and " + std::to_string(columns) +
                          " columns");
}

// The dimension order t, x, y is what PutRecord's start and count rely on. "missing_value" is a
// double even for a float variable; Unpack converts it to the type read before comparing.
NcVar DefineDataVariable(NcFile& file, const std::string& name, bool isDouble,
                         double missingValue, const NcDim& t, const NcDim& x, const NcDim& y)
{
    const NcType type = isDouble ? NcType(netCDF::ncDouble) : NcType(netCDF::ncFloat);
    NcVar variable = AddCompressedVariable(file, name, type, {t, x, y});
    variable.putAtt("missing_value", netCDF::ncDouble, missingValue);
    return variable;
}

// Writes the layer's values as record k of the data variable.
void PutRecord(const NcVar& variable, bool isDouble, const double* doubleValues,
               const float* floatValues, std::size_t k, std::size_t rows, std::size_t columns)
{
    // The last dimension varies fastest in netCDF, so with y last the buffer is taken column by
    // column: cell (row i, column c) is element c*rows + i. With 2 rows and 3 columns, row 1 of
    // column 2 is element 5.
    const std::vector<std::size_t> start{k, 0, 0};
    const std::vector<std::size_t> count{1, columns, rows};
    if (isDouble)
        variable.putVar(start, count, doubleValues);
    else
        variable.putVar(start, count, floatValues);
}

// An empty text passes as well; ReadGrid takes it as step 0.
bool IsStepText(const std::string& text)
{
    return text.size() <= MaxStepDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<double> AttributeValues(const NcVarAtt& attribute)
{
    // At least one value is required because callers take front() of the result. The library
    // converts numeric attributes of other types to double.
    std::vector<double> values(attribute.getAttLength());
    if (values.empty()) throw LayoutError("attribute " + attribute.getName() + " holds no value");
    attribute.getValues(values.data());
    return values;
}

// Fill value that the library gives unwritten cells of a variable without "_FillValue".
// Bytes get none: for them every value is taken as data unless a fill value is declared.
bool DefaultFillValue(int typeId, double& value)
{
    // The 64-bit fill values are rounded by the cast to double. They still match, because cells of
    // these types are read as float and rounded in the same way as the marks in Unpack.
    switch (typeId) {
    case NC_SHORT: value = NC_FILL_SHORT; return true;
    case NC_USHORT: value = NC_FILL_USHORT; return true;
    case NC_INT: value = NC_FILL_INT; return true;
    case NC_UINT: value = NC_FILL_UINT; return true;
    case NC_INT64: value = static_cast<double>(NC_FILL_INT64); return true;
    case NC_UINT64: value = static_cast<double>(NC_FILL_UINT64); return true;
    case NC_FLOAT: value = NC_FILL_FLOAT; return true;
    case NC_DOUBLE: value = NC_FILL_DOUBLE; return true;
    default: return false;
    }
}

// Stored values that mark a missing cell: "missing_value" (one or more) and the fill value.
std::vector<double> MissingValues(const NcVar& variable)
{
    std::vector<double> missing;
    const auto attributes = variable.getAtts();
    const auto declared = attributes.find("missing_value");
    if (declared != attributes.end()) missing = AttributeValues(declared->second);
    bool fillMode = false;
    variable.getFillModeParameters(fillMode);
    // With filling switched off only "missing_value" counts, even if the variable declares a
    // "_FillValue".
    if (!fillMode) return missing;
    const auto fill = attributes.find("_FillValue");
    double value = 0.0;
    // A declared fill value replaces the library's default, so a cell holding that default then
    // counts as data.
    if (fill != attributes.end())
        missing.push_back(AttributeValues(fill->second).front());
    else if (DefaultFillValue(variable.getType().getId(), value))
        missing.push_back(value);
    return missing;
}

// Unpacks stored values (as read, in the reading type T): a missing or NaN cell becomes
// nodata, any other v becomes v*scale + offset.
template <typename T>
std::vector<double> Unpack(const std::vector<T>& stored, const std::vector<double>& missing,
                           double scale, double offset, double nodata)
{
    // Marks are compared in the type T of the cells: 0.1 as a double differs from 0.1 read as a
    // float, but equals it once converted. Marks beyond the range of T, such as 1e300 for float,
    // are dropped because converting them is undefined; NaN marks fail the test too, and NaN cells
    // are caught by isnan.
    std::vector<T> marks;
    for (const double m : missing)
        if (std::fabs(m) <= std::numeric_limits<T>::max()) marks.push_back(static_cast<T>(m));
    std::vector<double> values(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // The comparison uses the packed value, before scaling. With scale 0.1, offset 5 and mark
        // -99, a stored 20 gives 7 and a stored -99 gives nodata, which is itself not scaled.
        const T v = stored[i];
        const bool isMissing =
            std::isnan(v) || std::find(marks.begin(), marks.end(), v) != marks.end();
        values[i] = isMissing ? nodata : static_cast<double>(v) * scale + offset;
    }
    return values;
}

}  // namespace

std::string NetCDFFileName(const std::string& name) { return name + ".nc"; }

// Strips the directories, then cuts at the first dot and the first underscore:
// "out/run1/temp_2010.5" becomes "temp". A name that ends in a separator, or whose last part
// starts with a dot or underscore, gives an empty string.
std::string NetCDFVariableName(const std::string& name)
{
    std::string base = name;
    for (const char separator : {'/', '\\'}) {
        const std::size_t last = base.rfind(separator);
        if (last != std::string::npos) base.erase(0, last + 1);
    }
    for (const char end : {'.', '_'}) base = base.substr(0, base.find(end));
    return base;
}

NetCDFWriter::NetCDFWriter(DiagnosticsLog* log) { errors.log = log; }

// Only CreateFile uses these values, so they must be set before a file's first layer; later
// changes affect only files created afterwards. Column 0 gets xll itself as its x value, and the
// last row gets yll.
void NetCDFWriter::SetGeoReference(double xll, double yll, double size)
{
    xllcorner = xll;
    yllcorner = yll;
    cellsize = size;
}

// Keeps the pointer, not a copy: the array must stay valid while files are being created and hold
// rows*columns values, column by column. The separate flag tells "never set", which leaves lat
// out, from "set to null", which makes CreateFile fail.
void NetCDFWriter::SetLatitudes(const double* values)
{
    latitudes = values;
    latitudesSet = true;
}

// The same ownership and layout rules hold as for SetLatitudes.
void NetCDFWriter::SetLongitudes(const double* values)
{
    longitudes = values;
    longitudesSet = true;
}

// writtenFiles and writtenVariables are parallel lists: entry i of both forms one pair, so they
// must be extended together.
bool NetCDFWriter::VariableKnown(const std::string& fileName, const std::string& variableName) const
{
    for (std::size_t i = 0; i < writtenFiles.size(); ++i)
        if (writtenFiles[i] == fileName && writtenVariables[i] == variableName) return true;
    return false;
}

// Only the array selected by doubleValuesGiven is used and must not be null; the other may be. The
// values are written before the call returns, so the caller keeps ownership of them.
void NetCDFWriter::WriteLayer(bool doubleValuesGiven, const double* doubleValues,
                              const float* floatValues, const std::string& fileName,
                              const std::string& variableName, double missingValue, int rows,
                              int columns)
{
    try {
        if (rows < 1 || columns < 1)
            throw LayoutError("no grid of " + std::to_string(rows) + " rows and " +
                              std::to_string(columns) + " columns");
        if (doubleValuesGiven ? !doubleValues : !floatValues) throw LayoutError("no values given");
        const Layer layer{doubleValuesGiven, doubleValues, floatValues, fileName, variableName,
                          missingValue, static_cast<std::size_t>(rows),
                          static_cast<std::size_t>(columns)};
        // For layers A/v, A/v, A/w the calls are CreateFile, AppendRecord and AddVariable. The
        // lists cover this object's own writes only, so a file already on disk is replaced at its
        // first layer. Names are recorded after the write succeeded, so a failed one is not taken
        // as known.
        if (std::find(createdFiles.begin(), createdFiles.end(), fileName) == createdFiles.end()) {
            CreateFile(layer);
            createdFiles.push_back(fileName);
            writtenFiles.push_back(fileName);
            writtenVariables.push_back(variableName);
        } else if (VariableKnown(fileName, variableName)) {
            AppendRecord(layer);
        } else {
            AddVariable(layer);
            writtenFiles.push_back(fileName);
            writtenVariables.push_back(variableName);
        }
    } catch (const NcException& error) {
        errors.Fatal("FATAL: error creating " + fileName + " for writing in netCDF: " +
                         LibraryMessage(error), FileError);
    } catch (const LayoutError& error) {
        errors.Fatal("FATAL: error creating " + fileName + " for writing in netCDF: " +
                         error.what(), FileError);
    }
}

void NetCDFWriter::CreateFile(const Layer& layer) const
{
    // Tested before the file is opened, because opening with replace discards an existing file of
    // that name.
    if ((latitudesSet && !latitudes) || (longitudesSet && !longitudes))
        throw LayoutError("no latitude or longitude values given");
    NcFile file(layer.fileName, NcFile::replace, NcFile::nc4);
    const NcDim x = file.addDim("x", layer.columns);
    const NcDim y = file.addDim("y", layer.rows);
    // A dimension added without a size is unlimited, which is what lets AppendRecord add records.
    const NcDim t = file.addDim("t");

    std::vector<double> xValues(layer.columns), yValues(layer.rows);
    for (std::size_t j = 0; j < layer.columns; ++j)
        xValues[j] = xllcorner + static_cast<double>(j) * cellsize;
    // Row 0 is the northernmost, so y descends: 3 rows, yllcorner 100 and cellsize 10 give 120,
    // 110, 100. ReadRecord detects this order from the first two values.
    for (std::size_t j = 0; j < layer.rows; ++j)
        yValues[j] = yllcorner + static_cast<double>(layer.rows - 1 - j) * cellsize;
    NcVar xVariable = AddCompressedVariable(file, "x", netCDF::ncDouble, {x});
    xVariable.putAtt("units", "m East of reference point");
    xVariable.putVar(xValues.data());
    NcVar yVariable = AddCompressedVariable(file, "y", netCDF::ncDouble, {y});
    yVariable.putAtt("units", "m North of reference point");
    yVariable.putVar(yValues.data());

    // t holds the record number, not a time; writing its first value creates record 0.
    const NcVar tVariable = file.addVar("t", netCDF::ncDouble, t);
    tVariable.putVar({0}, 0.0);

    // Latitudes and longitudes have no t dimension: they are stored once per file, in the same
    // column by column order as the data.
    const std::vector<std::size_t> origin{0, 0};
    const std::vector<std::size_t> extent{layer.columns, layer.rows};
    if (latitudesSet) {
        NcVar lat = AddCompressedVariable(file, "lat", netCDF::ncDouble, {x, y});
        lat.putAtt("units", "degrees north");
        lat.putVar(origin, extent, latitudes);
    }
    if (longitudesSet) {
        NcVar lon = AddCompressedVariable(file, "lon", netCDF::ncDouble, {x, y});
        lon.putAtt("units", "degrees east");
        lon.putVar(origin, extent, longitudes);
    }

    const NcVar data =
        DefineDataVariable(file, layer.variableName, layer.isDouble, layer.missingValue, t, x, y);
    PutRecord(data, layer.isDouble, layer.doubleValues, layer.floatValues, 0, layer.rows,
              layer.columns);
    // Closing writes the buffered data: its failure (a full disk) must reach the caller.
    file.close();
}

void NetCDFWriter::AppendRecord(const Layer& layer) const
{
    NcFile file(layer.fileName, NcFile::write);
    const NcDim t = file.getDim("t");
    CheckGridDimensions(t, file.getDim("x"), file.getDim("y"), layer.rows, layer.columns);
    const NcVar data = file.getVar(layer.variableName);
    const NcVar tVariable = file.getVar("t");
    if (data.isNull() || tVariable.isNull())
        throw LayoutError("the file has no variable t or " + layer.variableName);
    // The current length of t is the index of the next free record, so it must be read before t is
    // written, which lengthens it. With records 0 to 2 present, k is 3 and t[3] becomes 3. All
    // variables of the file share this length.
    const std::size_t k = t.getSize();
    tVariable.putVar({k}, static_cast<double>(k));
    PutRecord(data, layer.isDouble, layer.doubleValues, layer.floatValues, k, layer.rows,
              layer.columns);
    file.close();
}

// The new variable starts at record 0 whatever the length of t. The value of t for that record
// exists since CreateFile, so t is not written here.
void NetCDFWriter::AddVariable(const Layer& layer) const
{
    NcFile file(layer.fileName, NcFile::write);
    const NcDim t = file.getDim("t");
    const NcDim x = file.getDim("x");
    const NcDim y = file.getDim("y");
    CheckGridDimensions(t, x, y, layer.rows, layer.columns);
    const NcVar data =
        DefineDataVariable(file, layer.variableName, layer.isDouble, layer.missingValue, t, x, y);
    PutRecord(data, layer.isDouble, layer.doubleValues, layer.floatValues, 0, layer.rows,
              layer.columns);
    file.close();
}

NetCDFReader::NetCDFReader(DiagnosticsLog* log) { errors.log = log; }

NetCDFReader::~NetCDFReader() = default;

void NetCDFReader::CloseAll()
{
    // currentFile points into openFiles and would dangle after the clear. Destroying the NcFile
    // objects closes the files, and a later ReadGrid opens them anew.
    currentFile = nullptr;
    openFiles.clear();
}

// "in/rain.nc<precip>12" reads record 12 of variable precip from in/rain.nc; the file name is used
// as given, without adding an extension. rows and columns are results, not expected sizes.
void NetCDFReader::ReadGrid(std::vector<double>& values, const std::string& readName,
                            int& rows, int& columns, double nodata)
{
    const std::size_t open = readName.find('<');
    const std::size_t close = readName.find('>');
    // The npos tests must come first: with close equal to npos, close + 1 would wrap to 0 and the
    // whole name would be checked as step text. An empty file name is refused by open > 0.
    const bool wellFormed = open != std::string::npos && close != std::string::npos &&
                            open > 0 && close > open &&
                            IsStepText(readName.substr(close + 1));
    if (!wellFormed)
        errors.Fatal("FATAL: Give netcdf input files as filename<varname>timestep.",
                     ReadNameError);
    const std::string fileName = readName.substr(0, open);
    const std::string variableName = readName.substr(open + 1, close - open - 1);
    const std::string stepText = readName.substr(close + 1);
    if (variableName.empty())
        errors.Fatal("FATAL: No variable name given for reading from netCDF.", FileError);
    // Steps count from 0, and a name without a step reads the first record.
    const std::size_t step = stepText.empty() ? 0 : std::stoull(stepText);

    const std::string failure = "FATAL: exception occured when reading from netCDF file " +
                                fileName + ". Internal message is: ";
    try {
        // ReadRecord reads through currentFile, so it has to be set first.
        currentFile = &OpenFile(fileName);
        ReadRecord(values, fileName, variableName, step, rows, columns, nodata);
    } catch (const NcException& error) {
        errors.Fatal(failure + LibraryMessage(error), FileError);
    } catch (const LayoutError& error) {
        errors.Fatal(failure + error.what(), FileError);
    }
}

// Reuses the open file, so the steps of a time series do not reopen it. The limit is tested after
// the lookup, which keeps files that are already open readable once it is reached.
NcFile& NetCDFReader::OpenFile(const std::string& fileName)
{
    const auto known = openFiles.find(fileName);
    if (known != openFiles.end()) return *known->second;
    if (openFiles.size() >= MaxOpenFiles)
        errors.Fatal("FATAL: more than 200 different netCDF files can not be hold open at the "
                     "same time. If you read time series of input grids from netCDF, please put "
                     "all the single nc files into one large file or into some groups of files",
                     TooManyFilesError);
    // The file enters the map only if opening did not throw. Held by unique_ptr, the NcFile object
    // stays in place while the map grows, so currentFile remains valid until CloseAll.
    auto file = std::make_unique<NcFile>(fileName, NcFile::read);
    return *openFiles.emplace(fileName, std::move(file)).first->second;
}

// values, rows and columns are changed only after the record has been read and unpacked, so a read
// that throws leaves them as they were.
void NetCDFReader::ReadRecord(std::vector<double>& values, const std::string& fileName,
                              const std::string& variableName, std::size_t step, int& rows,
                              int& columns, double nodata)
{
    const NcFile& file = *currentFile;
    std::size_t columnCount = 0, rowCount = 0;
    // Dimensions are matched by a letter anywhere in the name and visited in name order, so the
    // last match wins. A name with both letters counts as x.
    for (const auto& [name, dimension] : file.getDims()) {
        if (name.find('x') != std::string::npos)
            columnCount = dimension.getSize();
        else if (name.find('y') != std::string::npos)
            rowCount = dimension.getSize();
    }

    const NcVar variable = file.getVar(variableName);
    if (variable.isNull())
        errors.Fatal("FATAL: cannot find variable " + variableName + " in file " + fileName +
                         " for reading from netCDF.", FileError);

    // Without these attributes the values stay unchanged. Names are matched in part, so an
    // attribute that merely contains "scale_factor" or "add_offset" counts too.
    double scale = 1.0, offset = 0.0;
    for (const auto& [name, attribute] : variable.getAtts()) {
        if (name.find("scale_factor") != std::string::npos)
            scale = AttributeValues(attribute).front();
        if (name.find("add_offset") != std::string::npos)
            offset = AttributeValues(attribute).front();
    }
    const std::vector<double> missing = MissingValues(variable);

    // The y axis ascends (southernmost row first) unless its second value is below its first.
    bool ascending = true;
    const NcVar yVariable = file.getVar("y");
    // Two y values are needed to tell the direction. For a single row it makes no difference, as
    // both formulas for fileRow below give 0.
    if (!yVariable.isNull() && yVariable.getDimCount() == 1 &&
        yVariable.getDim(0).getSize() >= 2 && rowCount >= 2) {
        double first = 0.0, second = 0.0;
        yVariable.getVar({0}, &first);
        yVariable.getVar({1}, &second);
        ascending = !(second < first);
    }

    const std::vector<NcDim> dimensions = variable.getDims();
    // The first dimension is taken as the record index and the other two as the grid.
    if (dimensions.size() != 3)
        throw LayoutError("variable " + variableName + " has " +
                          std::to_string(dimensions.size()) + " dimensions, not 3");
    const bool xSecond = dimensions[1].getName() == "x";
    const bool xThird = dimensions[2].getName() == "x";
    const std::vector<std::size_t> start{step, 0, 0};
    // The counts must follow the variable's own dimension order: for 2 rows and 3 columns they are
    // {1, 3, 2} with x second, as NetCDFWriter stores it, and {1, 2, 3} with x third.
    const std::vector<std::size_t> count{1, xSecond ? columnCount : rowCount,
                                         xSecond ? rowCount : columnCount};
    // A size of 0 also arises when no dimension name contains the letter x or y.
    if (rowCount == 0 || columnCount == 0 || dimensions[1].getSize() != count[1] ||
        dimensions[2].getSize() != count[2])
        throw LayoutError("variable " + variableName + " does not hold a grid of the " +
                          std::to_string(rowCount) + " rows and " + std::to_string(columnCount) +
                          " columns of the file's x and y dimensions");
    // With 5 records the last valid step is 4.
    if (step >= dimensions[0].getSize())
        throw LayoutError("variable " + variableName + " has no record " + std::to_string(step) +
                          " (" + std::to_string(dimensions[0].getSize()) + " records)");

    std::vector<double> stored;
    // Other types are converted to float by the library; Unpack converts the missing marks alike,
    // so they still match.
    if (variable.getType().getId() == NC_DOUBLE) {
        std::vector<double> read(rowCount * columnCount);
        variable.getVar(start, count, read.data());
        stored = Unpack(read, missing, scale, offset, nodata);
    } else {
        std::vector<float> read(rowCount * columnCount);
        variable.getVar(start, count, read.data());
        stored = Unpack(read, missing, scale, offset, nodata);
    }

    // Column by column, northernmost row first.
    values.assign(rowCount * columnCount, nodata);
    for (std::size_t c = 0; c < columnCount; ++c) {
        for (std::size_t i = 0; i < rowCount; ++i) {
            // Turns the file's rows so that i = 0 is the northernmost: with 3 ascending rows, i =
            // 0 takes file row 2.
            const std::size_t fileRow = ascending ? rowCount - 1 - i : i;
            std::size_t source = c * rowCount + i;
            // For 2 ascending rows and 3 columns, target row 0 of column 2 is values[4]. It comes
            // from file row 1: stored[1*3 + 2] with x third, or stored[2*2 + 1] with x second,
            // which is element 5 in both cases.
            if (xThird)
                source = fileRow * columnCount + c;
            else if (xSecond)
                source = c * rowCount + fileRow;
            values[c * rowCount + i] = stored[source];
        }
    }
    rows = static_cast<int>(rowCount);
    columns = static_cast<int>(columnCount);
}
