// The Python module fw3._fw3: the host library's reading of Framework III
// documents as Python objects (reading.h does the reading; this file only
// turns it into Python and back). Every call that reads lets go of the GIL.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fw3host/errors.h"
#include "reading.h"
#include "sys/module_loader.h"
#include "writers/writers.h"

namespace py = pybind11;

namespace fw3::python {
namespace {

using host::Error;

// These are filled once when the module is set up and stay null until then. They are globals
// because the exception translator at the end is a lambda without captures, and because ConvertPy
// needs the warning class. Each holds a reference that is never given up, so the classes outlive a
// deletion of the module's attributes.
PyObject *g_error = nullptr, *g_notDocument = nullptr, *g_damaged = nullptr, *g_tooLarge = nullptr,
         *g_damageWarning = nullptr;

// A UTF-8 text from the host as a Python str (the host's texts are valid
// UTF-8; a stray byte would become U+FFFD, never an exception).
py::str Str(const std::string &utf8) {
    // PyUnicode_DecodeUTF8 returns a new reference, which reinterpret_steal takes over without
    // counting it again. The length is passed along, so a zero character inside the text does not
    // cut it short. Like everything that makes Python objects, this needs the GIL.
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace"));
}

// Keeps the number types apart: an int64_t becomes an int and a double a float, so 3 and 3.0 stay
// distinguishable in Python. A value that holds none of the three types tested becomes None.
py::object ValueObject(const Value &value) {
    if (const auto *n = std::get_if<int64_t>(&value)) return py::int_(*n);
    if (const auto *x = std::get_if<double>(&value)) return py::float_(*x);
    if (const auto *s = std::get_if<std::string>(&value)) return Str(*s);
    return py::none();
}

// The public function exists from Python 3.13 on (0x030D0000: major 3, minor 0x0D = 13); earlier
// versions offer the same test only under the underscored name.
bool Finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

// Runs `work` without the GIL. Once the interpreter is ending, a thread that
// takes the GIL back is stopped there (pthread_exit), and the unwinding that
// stops it would pass through frames that do not expect it (a noexcept
// destructor: the end of the process): a thread that Python does not wait
// for (a daemon thread) waits for the process to end instead.
template <class Work>
void WithoutGil(const Work &work) {
    // The calling thread must hold the GIL here. From this line until the restore, the work may
    // touch C++ data only: no Python object may be created, read or released, not even through a
    // reference count.
    PyThreadState *state = PyEval_SaveThread();
    // A failure is parked here instead of being let through, because unwinding past this frame
    // would destroy Python objects and reach pybind11's error handling while the GIL is still
    // released. It is thrown again only after the restore.
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    while (Finalizing()) pause();
    PyEval_RestoreThread(state);
    if (failure) std::rethrow_exception(failure);
}

// A host error with the document's name in front of its message.
[[noreturn]] void Named(const Error &e, const std::string &name) {
    // The bare throw passes on the exception being handled, so this may be called only from inside
    // a catch block; elsewhere it would end the process. Load errors and errors without a document
    // name go on unchanged. Otherwise the kind is kept, so the translator still picks the same
    // Python class: "a.fw3" and "truncated" give "a.fw3: truncated".
    if (e.kind() == Error::Kind::kLoad || name.empty()) throw;
    throw Error(e.kind(), name + ": " + e.what());
}

// The document a Python caller names: a path (str or os.PathLike) or its
// bytes (any object with the buffer protocol).
struct Source {
    std::string path;   // as given, for messages and outputs' names
    // Set only when the caller gave a buffer; path is then the label "<bytes>" and names no file.
    // An empty buffer still sets it, so test whether it has a value, not whether it is empty.
    std::optional<std::string> bytes;
};

// Tells the two forms of a document apart and checks them while the GIL is held, so that the
// reading afterwards needs no Python object. A buffer is copied; a path is turned into text and
// must name something that exists and is not a directory. The function name given serves the error
// messages only.
Source SourceOf(const py::handle &given, const char *function) {
    Source source;
    if (PyObject_CheckBuffer(given.ptr()) && !py::isinstance<py::str>(given)) {
        Py_buffer view;
        // Asking for a C-contiguous view makes buf and len describe one plain run of bytes. A
        // strided view such as memoryview(b)[::2] is refused here.
        if (PyObject_GetBuffer(given.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) {
            // The failed request left a Python error set. It is cleared so that the ValueError
            // made from the C++ exception below is the only one reported.
            PyErr_Clear();
            throw std::invalid_argument(std::string(function) + "() takes the document's bytes in one contiguous buffer");
        }
        // The copy makes the source independent of the caller's object: a bytearray may change or
        // go away while the document is read without the GIL. The view is released right after,
        // since a bytearray cannot be resized while one is held.
        source.bytes.emplace(static_cast<const char *>(view.buf), static_cast<size_t>(view.len));
        PyBuffer_Release(&view);
        source.path = "<bytes>";
        return source;
    }
    if (!py::isinstance<py::str>(given) && !py::hasattr(given, "__fspath__")) {
        throw py::type_error(std::string(function) +
                             "() takes a path (str or os.PathLike) or the document's bytes, not " +
                             std::string(py::str(given.get_type().attr("__name__"))));
    }
    const py::object os = py::module_::import("os");
    // fspath takes a str as it is and asks a path object for its path; that answer may be bytes,
    // which fsdecode turns into a str with the file system's encoding.
    source.path = py::str(os.attr("fsdecode")(os.attr("fspath")(given)));
    std::error_code ec;
    if (!std::filesystem::exists(source.path, ec)) {
        // A tuple of number, text and file name becomes the arguments of the exception, so Python
        // callers find errno, strerror and filename filled in. The throw that follows carries this
        // already set error through the C++ frames.
        PyErr_SetObject(PyExc_FileNotFoundError,
                        py::make_tuple(ENOENT, "no such document", source.path).ptr());
        throw py::error_already_set();
    }
    if (std::filesystem::is_directory(source.path, ec)) {
        PyErr_SetObject(PyExc_IsADirectoryError,
                        py::make_tuple(EISDIR, "a directory, not a document", source.path).ptr());
        throw py::error_already_set();
    }
    return source;
}

// Takes the raw object so that the checks can be stricter than a plain conversion. A bool is
// refused because Python counts it as an int, and True would mean a limit of 1.
uint64_t MaxCells(const py::handle &given) {
    if (!py::isinstance<py::int_>(given) || py::isinstance<py::bool_>(given))
        throw py::type_error("max_cells must be an int");
    const py::int_ n = py::reinterpret_borrow<py::int_>(given);
    // The comparison is made between Python ints, which have no size limit, and only then is the
    // value cast. So 0, -5 and 2**64 are refused with this message, and 2**64 - 1 is the largest
    // limit accepted.
    if (n < py::int_(1) || n > py::int_(UINT64_MAX))
        throw std::invalid_argument("max_cells must be a whole number from 1 up");
    return n.cast<uint64_t>();
}

// Returns the exception for the caller to throw. The original message is kept in parentheses after
// the general rule, and pybind11 turns the type into a ValueError.
std::invalid_argument EncodingError(const std::invalid_argument &e) {
    return std::invalid_argument(
        std::string("encoding must be \"auto\", a code page number such as \"850\" or an iconv name such as "
                    "\"CP850\" (") + e.what() + ")");
}

// A document as Python holds it: closing lets go of it, and everything
// made from it refuses to go on.
struct Handle {
    // Null once the document is closed. The document object, its sections and their streams share
    // one Handle, so resetting this single pointer closes them all together.
    std::shared_ptr<const Document> document;
    // Kept apart from the document so that messages, the name property and the repr still have it
    // after closing.
    std::string name;
    // Everything that reads from the document goes through this check first; the exception reaches
    // Python as a ValueError. The reference is for use within the current call and must not be
    // stored.
    const Document &Get() const {
        if (!document) throw std::invalid_argument("the document " + name + " is closed");
        return *document;
    }
};
using HandlePtr = std::shared_ptr<Handle>;

// A choice without a guess means that the caller named the encoding, so there is no sureness to
// report.
const char *SurenessName(const host::CodePageChooser::Choice &choice) {
    if (!choice.guess) return "given";
    switch (choice.guess->sureness) {
        case host::Sureness::kDefault: return "default";
        case host::Sureness::kLikely: return "likely";
        case host::Sureness::kSure: return "sure";
    }
    // Reached only by a value that matches no case above; it is then reported as the weakest
    // sureness.
    return "default";
}

// "left", "right", "center", "justify", or "unknown" for another code.
const char *AlignmentName(const host::ParagraphFormat &format) {
    // The host answers null for a code it has no name for. It must be replaced here because the
    // paragraph's repr builds a std::string from the result, which a null pointer does not allow.
    const char *name = host::AlignmentName(format.align());
    return name != nullptr ? name : "unknown";
}

// A copy of the name and width, so a Column that Python holds stays usable after its document is
// closed.
struct PyColumn {
    std::string name;
    uint32_t width;
};

struct PyDamage {
    uint64_t offset;
    std::string message;
};

// Owns its paragraph, which the stream moves in, so it depends neither on the stream's next step
// nor on the document staying open.
struct PyParagraph {
    Paragraph p;
};

// Pairs the shared handle with its own copy of the outline. Index, kind, name, size, columns and
// the repr are answered from that copy and work even after closing; text and the three iterators
// go through the handle and then raise ValueError.
class PySection {
public:
    PySection(HandlePtr handle, const SectionOutline &outline) : handle_(std::move(handle)), outline_(outline) {}
    const SectionOutline &outline() const { return outline_; }
    const HandlePtr &handle() const { return handle_; }

private:
    HandlePtr handle_;
    SectionOutline outline_;
};

// Rows may come from a spreadsheet or a database, records from a database alone, paragraphs from a
// text section alone; the stream's constructor enforces this.
enum class StreamKind { kRows, kRecords, kParagraphs };

// A one-way iterator over one section. Each call of rows(), records() or paragraphs() makes a new
// one with a SectionStream of its own, so two loops over the same section do not disturb each
// other.
class PyStream {
public:
    PyStream(const PySection &section, StreamKind kind) : handle_(section.handle()), kind_(kind) {
        // Comes before the other checks so that a closed document raises ValueError whatever the
        // section's type, and so that the document pointer handed to the stream below is not null.
        handle_->Get();
        const SectionOutline &o = section.outline();
        const bool table = o.type != host::SectionType::kText;
        if (kind == StreamKind::kParagraphs && table)
            throw py::type_error("section " + std::to_string(o.index) + " is a " + cli::SectionTypeName(o.type) +
                                 " section: paragraphs() reads text sections (rows() reads tables)");
        if (kind == StreamKind::kRows && !table)
            throw py::type_error("section " + std::to_string(o.index) +
                                 " is a text section: rows() reads spreadsheets and databases (paragraphs() reads "
                                 "text)");
        if (kind == StreamKind::kRecords && o.type != host::SectionType::kDatabase)
            throw py::type_error("section " + std::to_string(o.index) + " is a " + cli::SectionTypeName(o.type) +
                                 " section: records() reads databases");
        if (kind == StreamKind::kRecords) {
            // Field names as keys; a name taken twice gets " (2)", ...
            py::set seen;
            for (const Column &c : o.columns) {
                py::str key = Str(c.name);
                // Counts up until the key is free, so that no field overwrites another in the
                // record's dict. Three fields named A give "A", "A (2)" and "A (3)". A stored name
                // can clash with a made one too: A, A and "A (2)" give "A", "A (2)" and "A (2)
                // (2)".
                for (int n = 2; seen.contains(key); ++n) key = Str(c.name + " (" + std::to_string(n) + ")");
                seen.add(key);
                keys_.push_back(key);
            }
        }
        // Made last, so a section of the wrong type is refused before any stream exists for it.
        stream_ = std::make_unique<SectionStream>(handle_->document, o.index);
    }

    // Advances by one item. The handle is checked at each step, which is how closing the document
    // stops a loop already under way. Only the host's reading runs without the GIL; the item is
    // turned into Python objects afterwards. The end is signalled by stop_iteration, which
    // Python's for loop expects.
    py::object Next() {
        handle_->Get();
        std::optional<Item> item;
        WithoutGil([&] {
            try {
                item = stream_->Next();
            } catch (const Error &e) {
                Named(e, handle_->name);
            }
        });
        if (!item) throw py::stop_iteration();
        if (auto *p = std::get_if<Paragraph>(&*item)) return py::cast(PyParagraph{std::move(*p)});
        const Row &row = std::get<Row>(*item);
        if (kind_ == StreamKind::kRows) {
            // The list is as long as the row that was read, so rows of one table may differ in
            // length.
            py::list out(row.size());
            for (size_t i = 0; i < row.size(); ++i) out[i] = ValueObject(row[i]);
            return out;
        }
        py::dict out;
        // Runs over the keys, not the values, so each record has every field: with three keys and
        // a row of two values, the third field is None.
        for (size_t i = 0; i < keys_.size(); ++i) out[keys_[i]] = i < row.size() ? ValueObject(row[i]) : py::none();
        return out;
    }

private:
    HandlePtr handle_;
    StreamKind kind_;
    // One unique key per column in column order, filled only for records. These are Python
    // objects, so the stream must also be destroyed with the GIL held.
    std::vector<py::str> keys_;
    std::unique_ptr<SectionStream> stream_;
};

// Builds its sections once, when the document is opened, and hands them the same handle. Closing
// therefore reaches sections that Python took out earlier as well.
class PyDocument {
public:
    explicit PyDocument(HandlePtr handle) : handle_(std::move(handle)) {
        for (const SectionOutline &s : handle_->document->sections) sections_.emplace_back(handle_, s);
    }

    const Document &Get() const { return handle_->Get(); }
    const std::vector<PySection> &sections() const {
        Get();
        return sections_;
    }
    const PySection &Section(int64_t index) const {
        Get();
        // The index is signed so that zero and negative values arrive here and are refused,
        // instead of wrapping or counting from the end. With three sections, 1 gives element 0 and
        // 3 gives element 2, while 0, -1 and 4 raise IndexError.
        if (index < 1 || index > static_cast<int64_t>(sections_.size()))
            throw py::index_error("section " + std::to_string(index) + " is out of range: the document has " +
                                  std::to_string(sections_.size()) + (sections_.size() == 1 ? " section" : " sections") +
                                  (sections_.empty() ? "" : ", 1 to " + std::to_string(sections_.size())));
        return sections_[static_cast<size_t>(index - 1)];
    }
    // Clears the pointer that all holders of the handle share. A second call finds it null already
    // and does nothing.
    void Close() { handle_->document.reset(); }
    bool closed() const { return !handle_->document; }
    const std::string &name() const { return handle_->name; }

private:
    HandlePtr handle_;
    std::vector<PySection> sections_;
};

// Checks the source and the limit while the GIL is held, then reads without it. The new handle
// takes the document over together with the name that later messages show.
PyDocument Open(const py::object &given, const std::string &encoding, bool salvage, const py::object &maxCells) {
    const Source source = SourceOf(given, "open");
    const uint64_t cells = MaxCells(maxCells);
    std::shared_ptr<const Document> document;
    WithoutGil([&] {
        try {
            // The bytes are passed by pointer, null when the source is a path. They belong to the
            // local source, which outlives this call.
            document = std::make_shared<const Document>(source.path, source.bytes ? &*source.bytes : nullptr, encoding,
                                                        salvage, cells);
        } catch (const Error &e) {
            Named(e, source.path);
        } catch (const std::invalid_argument &e) {
            // An invalid_argument from the constructor is reported as a complaint about the
            // encoding; the limit was already checked above with a message of its own.
            throw EncodingError(e);
        }
    });
    return PyDocument(std::make_shared<Handle>(Handle{std::move(document), source.path}));
}

// Collects the Python arguments in a ConvertRequest while the GIL is held, converts without it,
// then issues the notes as warnings and returns the bytes, or None when an output path was given.
py::object ConvertPy(const py::object &given, const std::string &to, const py::object &output,
                     const std::string &encoding, bool salvage, const py::object &maxCells, int64_t section,
                     const py::object &width, bool markup, bool header, bool databaseHeader, bool bom,
                     bool spreadsheet) {
    const Source source = SourceOf(given, "convert");
    ConvertRequest request;
    request.to = to;
    request.encoding = encoding;
    request.salvage = salvage;
    request.maxCells = MaxCells(maxCells);
    // The range is checked before the value is narrowed to 32 bits; without that, 4294967297 would
    // silently become section 1.
    if (section < 0 || section > UINT32_MAX) throw std::invalid_argument("section must be 1 or more (0: every section)");
    request.section = static_cast<uint32_t>(section);
    if (!width.is_none()) {
        if (!py::isinstance<py::int_>(width) || py::isinstance<py::bool_>(width))
            throw py::type_error("width must be an int or None");
        const py::int_ w = py::reinterpret_borrow<py::int_>(width);
        // Compared as Python ints before the cast, as for max_cells, so a huge number gives this
        // message. With None the request keeps its own default.
        if (w < py::int_(0) || w > py::int_(INT32_MAX)) throw std::invalid_argument("width must be 0 or more");
        request.width = w.cast<int32_t>();
    }
    request.markup = markup;
    request.header = header;
    // The Python option says whether to write the header and the request says whether to leave it
    // out, hence the negation: the default True gives noHeader = false.
    request.noHeader = !databaseHeader;
    request.bom = bom;
    request.spreadsheet = spreadsheet;
    if (!output.is_none()) {
        if (!py::isinstance<py::str>(output) && !py::hasattr(output, "__fspath__"))
            throw py::type_error("output must be a path (str or os.PathLike) or None");
        const py::object os = py::module_::import("os");
        request.output = py::str(os.attr("fsdecode")(os.attr("fspath")(output))).cast<std::string>();
    }
    try {
        // Called only to see whether it throws; the result is dropped. Testing the encoding apart
        // lets its error carry the encoding message, while an invalid_argument from Convert
        // itself, about the format or an option, passes through below with its own wording.
        Chooser(encoding, salvage);
    } catch (const std::invalid_argument &e) {
        throw EncodingError(e);
    }
    ConvertOutcome outcome;
    WithoutGil([&] {
        try {
            std::unique_ptr<TemporaryFile> copy;
            // Convert reads from a path, so bytes in memory go through a temporary file, and the
            // shown name stays "<bytes>". The object lives inside the lambda, so it is destroyed
            // before the GIL is taken back, also when Convert throws.
            if (source.bytes) copy = std::make_unique<TemporaryFile>(*source.bytes);
            outcome = Convert(copy ? copy->path : source.path, source.path, copy != nullptr, request);
        } catch (const Error &e) {
            Named(e, source.path);
        }
    });
    for (const std::string &note : outcome.notes) {
        // A non-zero answer means that the caller's warning filter turned the warning into an
        // exception. That Python error is already set and must be thrown on; the conversion itself
        // has finished by then.
        if (PyErr_WarnEx(outcome.damaged ? g_damageWarning : PyExc_UserWarning, note.c_str(), 1) != 0)
            throw py::error_already_set();
    }
    if (request.output) return py::none();
    return py::bytes(outcome.bytes);
}

}  // namespace
}  // namespace fw3::python

// Runs when the module is first imported. The exception classes come before the translator that
// uses them, and each class is registered before the functions that return it, so that pybind11
// shows Python names in their signatures.
PYBIND11_MODULE(_fw3, m) {
    using namespace fw3::python;
    m.doc() = "The reading of Framework III documents by the fw3 host library (see the package fw3).";
    // The office formats' module, where the package carries it.
    fw3::cli::PreferModuleDirectory(ModuleDirectory());

    // The three classes below derive from this one, so catching fw3.Error covers them. The damage
    // warning derives from UserWarning instead and is not caught that way.
    g_error = PyErr_NewExceptionWithDoc("fw3.Error", "A document could not be read or converted.", nullptr, nullptr);
    g_notDocument = PyErr_NewExceptionWithDoc("fw3.NotADocument", "The file holds no Framework III content.",
                                              g_error, nullptr);
    g_damaged = PyErr_NewExceptionWithDoc(
        "fw3.DamagedDocument",
        "The document is damaged or truncated (open it with salvage=True for what can be read before the damage).",
        g_error, nullptr);
    g_tooLarge = PyErr_NewExceptionWithDoc(
        "fw3.TooLarge", "The document's tables hold more cells than max_cells allows.", g_error, nullptr);
    g_damageWarning = PyErr_NewExceptionWithDoc(
        "fw3.DamageWarning", "A damaged document was converted with salvage=True: the output holds what could be read "
                             "before the damage.", PyExc_UserWarning, nullptr);
    // add_object counts a reference of its own for the module, so the globals keep theirs.
    m.add_object("Error", py::handle(g_error));
    m.add_object("NotADocument", py::handle(g_notDocument));
    m.add_object("DamagedDocument", py::handle(g_damaged));
    m.add_object("TooLarge", py::handle(g_tooLarge));
    m.add_object("DamageWarning", py::handle(g_damageWarning));
    // Throws the exception again to find out its type. Anything but a host Error leaves the
    // lambda, and pybind11 then tries its other translators, which is how invalid_argument becomes
    // ValueError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const fw3::host::Error &e) {
            using Kind = fw3::host::Error::Kind;
            // Stands for any kind that the switch does not name. Input and output failures become
            // OSError, so code that catches only fw3.Error does not see them.
            PyObject *type = g_error;
            switch (e.kind()) {
                case Kind::kNoContent: type = g_notDocument; break;
                case Kind::kDamaged: type = g_damaged; break;
                case Kind::kTooLarge: type = g_tooLarge; break;
                case Kind::kInput:
                case Kind::kOutput: type = PyExc_OSError; break;
                case Kind::kLoad: type = g_error; break;
            }
            PyErr_SetString(type, e.what());
        }
    });

    py::class_<PyColumn>(m, "Column", "A spreadsheet column (its letters) or a database field (its name), with "
                                      "the width the document stores, in characters.")
        .def_readonly("name", &PyColumn::name)
        .def_readonly("width", &PyColumn::width)
        .def("__eq__", [](const PyColumn &a, const PyColumn &b) { return a.name == b.name && a.width == b.width; })
        .def("__repr__", [](const PyColumn &c) {
            // Goes through Python's own repr so that quotes and control characters in the name
            // come out escaped.
            return "Column(name=" + std::string(py::repr(Str(c.name))) + ", width=" + std::to_string(c.width) + ")";
        });

    py::class_<PyDamage>(m, "Damage", "Where and why a document read with salvage=True stopped.")
        .def_readonly("offset", &PyDamage::offset, "The byte of the file where the reading stopped.")
        .def_readonly("message", &PyDamage::message, "Why, in one line.")
        .def("__str__", [](const PyDamage &d) { return "damaged at byte " + std::to_string(d.offset) + ": " + d.message; })
        .def("__repr__", [](const PyDamage &d) {
            return "Damage(offset=" + std::to_string(d.offset) + ", message=" + std::string(py::repr(Str(d.message))) + ")";
        });

    py::class_<PyParagraph>(m, "Paragraph", "A paragraph of a text section: its text, its format and its runs of "
                                            "characters with one set of attributes.")
        .def_property_readonly("text", [](const PyParagraph &p) { return Str(p.p.text); },
                               "The text: tabs as \\t, line breaks as \\n, hard spaces as U+00A0.")
        .def_property_readonly("runs", [](const PyParagraph &p) {
            py::list runs;
            for (const Run &r : p.p.runs) {
                py::list attributes;
                // Pairs each attribute's bit with the number shown to Python, in ascending order:
                // a run with the bits of attributes 2 and 4 gives (2, 4), and a run with none
                // gives an empty tuple.
                for (auto [bit, number] : {std::pair{fw3::host::kAttribute2, 2}, std::pair{fw3::host::kAttribute3, 3},
                                           std::pair{fw3::host::kAttribute4, 4}})
                    if (r.attributes & bit) attributes.append(number);
                runs.append(py::make_tuple(Str(r.text), py::tuple(attributes)));
            }
            return runs;
        }, "(text, attributes) pairs that make up the text in order; attributes is a tuple of the attribute "
           "numbers on, among 2 (bold), 3 (italic) and 4 (underlined).")
        .def_property_readonly("alignment", [](const PyParagraph &p) { return AlignmentName(p.p.format); },
                               "\"left\", \"right\", \"center\" or \"justify\" (\"unknown\" for another code).")
        .def_property_readonly("left", [](const PyParagraph &p) { return p.p.format.left; }, "Left indent, twips.")
        .def_property_readonly("right", [](const PyParagraph &p) { return p.p.format.right; }, "Right indent, twips.")
        .def_property_readonly("first_line", [](const PyParagraph &p) { return p.p.format.firstLine; },
                               "The first line's indent relative to left, twips (negative: hanging).")
        .def_property_readonly("margins", [](const PyParagraph &p) {
            return py::make_tuple(p.p.format.marginLeft, p.p.format.marginRight);
        }, "The text area's (left, right) margins, twips (1440 to the inch, 144 to a character column).")
        .def_property_readonly("tab_stops", [](const PyParagraph &p) {
            // A new list for each access; changing it does not change the paragraph.
            py::list stops;
            for (const fw3::host::TabStop &t : p.p.format.tabStops) stops.append(t.position);
            return stops;
        }, "The tab stops in force, twips.")
        .def_property_readonly("page_marker", [](const PyParagraph &p) { return p.p.pageMarker; },
                               "True for a page marker line.")
        .def("__repr__", [](const PyParagraph &p) {
            return "Paragraph(alignment='" + std::string(AlignmentName(p.p.format)) +
                   "', text=" + std::string(py::repr(Str(p.p.text))) + ")";
        });

    // Being its own iterator, a stream is used up once: a second loop over the same object goes on
    // where the first one stopped.
    py::class_<PyStream>(m, "_Stream")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &PyStream::Next);

    py::class_<PySection>(m, "Section", "One section of a document: a text, a spreadsheet or a database frame.")
        .def_property_readonly("index", [](const PySection &s) { return s.outline().index; },
                               "1 for the first section, in document order (as `fw3 info` counts).")
        .def_property_readonly("kind", [](const PySection &s) { return fw3::cli::SectionTypeName(s.outline().type); },
                               "\"text\", \"spreadsheet\" or \"database\".")
        .def_property_readonly("name", [](const PySection &s) -> py::object {
            // The cast to py::object gives both branches of the conditional a common type; a
            // py::str and a py::none have none of their own.
            return s.outline().name ? py::object(Str(*s.outline().name)) : py::none();
        }, "The frame's name, or None when the document gives none.")
        .def_property_readonly("size", [](const PySection &s) { return s.outline().size; },
                               "Paragraphs of a text, rows of a spreadsheet, records of a database.")
        .def_property_readonly("columns", [](const PySection &s) {
            std::vector<PyColumn> out;
            for (const Column &c : s.outline().columns) out.push_back({c.name, c.width});
            return out;
        }, "A spreadsheet's columns or a database's fields, as Column(name, width); [] for a text.")
        .def("text", [](const PySection &s) {
            // Checked with the GIL held, before the reading starts, so a closed document raises
            // ValueError here. The text is collected as a C++ string and becomes a Python str only
            // once the GIL is back.
            const Document &d = s.handle()->Get();
            std::string text;
            WithoutGil([&] {
                try {
                    text = SectionText(d, s.outline().index);
                } catch (const fw3::host::Error &e) {
                    Named(e, s.handle()->name);
                }
            });
            return Str(text);
        }, "The section as `fw3 text --width 0` writes it, without its heading line: a paragraph a line, "
           "tables laid out in their stored column widths.")
        .def("paragraphs", [](const PySection &s) { return PyStream(s, StreamKind::kParagraphs); },
             "An iterator over the Paragraphs of a text section, read as they are needed.")
        .def("rows", [](const PySection &s) { return PyStream(s, StreamKind::kRows); },
             "An iterator over the rows of a spreadsheet or the records of a database, each a list of values "
             "from column A (or the first field): an int or a float where a workbook (`fw3 ods`) gets a number, "
             "else a str; None where a cell is empty. A spreadsheet row ends with its last cell that holds "
             "something. Rows are read as they are needed, in the same memory for a table of any size.")
        .def("records", [](const PySection &s) { return PyStream(s, StreamKind::kRecords); },
             "An iterator over the records of a database, each a dict from field name to value (as rows() gives "
             "them); a name that two fields share gets \" (2)\" for the second.")
        .def("__repr__", [](const PySection &s) {
            const SectionOutline &o = s.outline();
            return "Section(index=" + std::to_string(o.index) + ", kind='" + fw3::cli::SectionTypeName(o.type) +
                   "', name=" + (o.name ? std::string(py::repr(Str(*o.name))) : std::string("None")) +
                   ", size=" + std::to_string(o.size) + ")";
        });

    // After closing, only the name, closed, close, the context manager methods and the repr still
    // work; the other members go through Get and raise ValueError.
    py::class_<PyDocument>(m, "Document", "A Framework III document opened with fw3.open().")
        .def_property_readonly("sections", &PyDocument::sections, "The sections that show something, in order.")
        .def("section", &PyDocument::Section, py::arg("index"), py::return_value_policy::copy,
             "The section with this index, counted from 1 (IndexError when there is none).")
        .def_property_readonly("encoding", [](const PyDocument &d) { return d.Get().codePage.page->name(); },
                               "The code page the texts are read in, as iconv names it (\"CP437\", \"CP850\").")
        .def_property_readonly("encoding_sureness", [](const PyDocument &d) { return SurenessName(d.Get().codePage); },
                               "How the code page was chosen: \"given\" (encoding=), or from the texts: \"sure\", "
                               "\"likely\", or \"default\" (too little evidence: CP437).")
        .def_property_readonly("encoding_reason", [](const PyDocument &d) {
            const auto &choice = d.Get().codePage;
            return choice.guess ? fw3::host::Describe(*choice.guess) : std::string("given");
        }, "The choice in one line, as `fw3 info` shows it.")
        .def_property_readonly("damage", [](const PyDocument &d) -> py::object {
            const auto &damage = d.Get().damage;
            if (!damage) return py::none();
            return py::cast(PyDamage{damage->offset, damage->what});
        }, "None, or for a damaged document opened with salvage=True, Damage(offset, message).")
        .def_property_readonly("file_size", [](const PyDocument &d) { return d.Get().fileSize; })
        .def_property_readonly("name", &PyDocument::name, "The path given to open(), or \"<bytes>\".")
        .def_property_readonly("closed", &PyDocument::closed)
        .def("close", &PyDocument::Close,
             "Lets go of the document; everything made from it then raises ValueError. Rows already being "
             "iterated stop too.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PyDocument &d, py::args) {
            // Answering False lets an exception raised inside the with block go on to the caller
            // after the document is closed.
            d.Close();
            return false;
        })
        .def("__repr__", [](const PyDocument &d) {
            // Tested first because the longer form below calls Get, which would throw for a closed
            // document.
            if (d.closed()) return "<fw3.Document " + std::string(py::repr(Str(d.name()))) + " (closed)>";
            return "<fw3.Document " + std::string(py::repr(Str(d.name()))) + ", " +
                   std::to_string(d.Get().sections.size()) + " sections, " + d.Get().codePage.page->name() + ">";
        });

    // max_cells is taken as a plain object, so its type and range are judged by MaxCells with its
    // own messages and not by pybind11's conversion.
    m.def("open", &Open, py::arg("source"), py::arg("encoding") = "auto", py::arg("salvage") = false,
          py::arg("max_cells") = py::int_(fw3::host::kDefaultMaxCells),
          R"(Opens a Framework III document and reads its outline.

source     a path (str or os.PathLike) or the document's bytes (bytes,
           bytearray, memoryview)
encoding   "auto" (the DOS code page its texts fit best), a code page
           number ("850") or an iconv name ("CP850")
salvage    a damaged document opens with what can be read before the
           damage (Document.damage says where and why) instead of raising
max_cells  the most spreadsheet cells and database fields the document may
           hold (a few damaged bytes can declare billions)

Returns a Document, also a context manager (closed on leaving the block).
The document is read once here for its sections; each section's text,
paragraphs and rows are read again when asked for.

Raises FileNotFoundError, fw3.NotADocument (no Framework III content),
fw3.DamagedDocument, fw3.TooLarge, OSError (unreadable), ValueError (a bad
encoding or max_cells), TypeError (source of another type).)");

    // Only source, to and output may be given by position; the options after them must be named,
    // so a call like convert(doc, "csv", None, "850") raises TypeError.
    m.def("convert", &ConvertPy, py::arg("source"), py::arg("to") = "text", py::arg("output") = py::none(),
          py::kw_only(), py::arg("encoding") = "auto", py::arg("salvage") = false,
          py::arg("max_cells") = py::int_(fw3::host::kDefaultMaxCells), py::arg("section") = 0,
          py::arg("width") = py::none(), py::arg("markup") = false, py::arg("header") = false,
          py::arg("database_header") = true, py::arg("bom") = false, py::arg("spreadsheet") = false,
          R"(Converts a document as the fw3 command does, byte for byte.

source   a path (str or os.PathLike) or the document's bytes (named
         "stdin" in the outputs that show the name, as `fw3 FORMAT -` does)
to       "text", "html", "md", "csv", "json", "info", "trace", "odt",
         "ods", "xlsx" (the last three where the package carries the
         office module: where its libraries were found at build time)
output   None: the bytes are returned; a path: written there (complete or
         not at all, as `-o FILE` writes); with to="csv", a directory (one
         that exists, or a path ending in "/") for one file per table
         section, NAME.N.csv
encoding, salvage, max_cells   as for fw3.open()
section  that section alone (0: all; with to="csv", the first table)
width, markup                  to="text": --width (None: 65) and --markup
header, database_header, bom, spreadsheet
                               to="csv": --header, not --no-header, --bom,
                               --spreadsheet

Returns bytes, or None when output is given. A damaged document converted
with salvage=True warns with fw3.DamageWarning. Raises as fw3.open() does,
and ValueError for an unknown format or an option of another format.)");
    // Built from the host's own list, so a format added there shows up here without a change; the
    // tuple keeps callers from altering it.
    m.attr("FORMATS") = py::tuple(py::cast(FormatNames()));
}
