#pragma once
// "Parametrización de la Factura " (frmpararec) with its save-as dialog
// "Salvar como" (frmsalvarc): the invoice print formats of ICFCTRA (a code of
// up to seven upper-case characters, a description and the format text in
// the memo laforma, fields written as their name in square brackets) and the
// field names offered while editing, ICCAMFAC. Nothing in the menus or the
// parameter list opens the editor; it is kept for the formats already
// stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "storage/status.h"

namespace catalog {

inline constexpr std::string_view kIcfctra = "ICFCTRA";
inline constexpr std::string_view kIccamfac = "ICCAMFAC";

class FormatosFactura {
public:
    static constexpr std::string_view kEtiquetaCodigo = "Código del formato de factura";
    static constexpr std::string_view kListaFormatos = "Formatos de Facturación";
    static constexpr std::string_view kListaCampos = "Campos Informe de Facturación";
    static constexpr size_t kLargoCodigo = 7;

    struct Formato {
        uint32_t recno = 0;
        std::string codigo;
        std::string descripcio;
    };
    struct Campo {
        std::string campo;
        std::string descripcio;
    };

    explicit FormatosFactura(core::Context& ctx) : m_ctx(ctx) {}

    // Rebuilds the concept rows of ICCAMFAC ("X" + code of every concept of
    // ICCONCEP but OPERA; the fixed rows stay), reads the formats ordered by
    // code and shows the first, remembering its text as the loaded text.
    // Sets F4DE to "PARAFACT". A failure is shown and returned.
    storage::Status open();

    const std::vector<Formato>& formatos() const { return m_formatos; }
    const std::vector<Campo>& campos() const { return m_campos; }
    std::optional<int> actual() const { return m_actual; }
    const Formato* formato() const;
    const std::string& texto() const { return m_texto; }  // the current format's text

    // The code box. Entering it remembers its value without any "Ÿ" (the
    // value the box then shows). Leaving it with a typed code moves to that
    // format; a code that names none shows "Formato no existe", moves to the
    // first format and returns the remembered code for the box.
    std::string entrarCodigo(std::string_view box);
    std::optional<std::string> salirCodigo(std::string_view typed);
    // A format chosen in the formats list (F4): moved to, its text becomes
    // the loaded text.
    void elegirFormato(int fila);

    // Edits of the text go straight into the current format.
    bool setTexto(std::string texto);
    // F4 in the text: the field chosen in the field list (none when it
    // closed without a choice) and "[" + the last chosen name + "]" put at
    // `cursor` (a byte offset). Returns the new text and cursor; the text is
    // stored.
    void elegirCampo(std::optional<int> fila);
    struct Insercion {
        std::string texto;
        size_t cursor = 0;
    };
    std::optional<Insercion> insertarCampo(std::string_view texto, size_t cursor);
    const std::string& campofact() const { return m_campofact; }

    // "Salvar como" with the dialog's code and description: the code is
    // trimmed and put in upper case; an empty code, one longer than seven
    // characters or one already stored is refused with a message. Then the
    // current format gets its loaded text back, a new format with the edited
    // text is appended and becomes current.
    bool salvarComo(std::string_view codigo, std::string_view descripcio);

    // "Eliminar": asks "¿Desea borrar este formato de factura?" (No by
    // default); Yes marks the current format deleted and moves to the one
    // before it (the first when there is none before).
    bool eliminar();

private:
    bool cargar(int fila);
    storage::Status leerFormatos();
    storage::Status rehacerCampos();

    core::Context& m_ctx;
    std::vector<Formato> m_formatos;
    std::vector<Campo> m_campos;
    std::optional<int> m_actual;
    std::string m_texto;
    std::string m_cargado;  // LAFORMAORG
    std::string m_codigoAlEntrar;
    std::string m_campofact;
};

}  // namespace catalog
