#pragma once
// The budget-codes maintenance: ACTUALIZAR_PRESUPUESTO rewrites the
// current-year, earlier-year and interest budget codes of the movements from
// the assessment sheet ICMLQPRV, in one transaction; PRESUPUESTO crosses the
// pair cod_prco / cod_prdo of the movements and of the accounting month
// tables 01 to 07 against the sheet and sets the signs of the budget month
// tables, one transaction per sheet row. Both show their progress with TERMO.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "storage/status.h"

namespace processes {

namespace presupuesto {
inline constexpr std::string_view kTituloTermo = "Actualizando Códigos Presupuestales";
inline constexpr std::string_view kTexto =
    "Desea Actualizar los Códigos Presupuestales de la Vigencia Actual,  Anterior y los "
    "Intereses de acuerdo a los Códigos que se encuentran en la Tabla de Conceptos ";
inline constexpr std::string_view kPreguntaActualizar =
    "Está Seguro que Desea hacer el Cambio de los Códigos Presupuestales";
inline constexpr std::string_view kPreguntaExclusivo =
    "              Este es un PROCESO EXCLUSIVO    \n"
    "Es necesario que NINGÚN Usuario se encuentre en el Sistema \n"
    "                       Desea Continuar ? ";
inline constexpr std::string_view kRealizado = "Proceso Realizado con Exito";
inline constexpr std::string_view kRecont =
    "Se Recomienda Ejecutar el Proceso 'RECONT' en el Módulo de Contabilidad\n"
    "        En Contabilidad--->Informes--->Otros Informes/procesos";
inline constexpr std::string_view kElRealizado = "El Proceso Realizado con Exito";
inline constexpr std::string_view kNoSeRealizo = "No se Realizó el Proceso";
// The "Error" box closes by itself after this many seconds.
inline constexpr int kSegundosError = 30;
inline constexpr std::string_view kTablasSistema = "Tablas de Rerirezar o Zedadeze... ";
inline constexpr std::string_view kIntereses = "Códigos Presupuestales Intereses... ";
inline constexpr std::string_view kTablasContabilidad = "Tablas de Contabilidad... ";
inline constexpr std::string_view kTablasPresupuesto = "Tablas de Presupuesto... ";
// The origin of the rows this system hands over to the accounting program.
inline constexpr std::string_view kOrigen = "Rerirezar o Zed";
}  // namespace presupuesto

// The progress window of the budget-codes processes, and its pace.
struct Termo {
    // Shows the window with its title, moves the bar, closes it.
    std::function<void(std::string_view titulo)> abrir;
    std::function<void(int porciento, std::string_view texto)> avance;
    std::function<void()> cerrar;
    // Waits between steps (one second each); tests pass one that does not.
    std::function<void(std::chrono::milliseconds)> dormir;

    // The smallest whole percentage not below paso * 100 / total.
    static int porcentaje(int paso, int total);
    // `total` steps of one second each with " " + texto, then the bar
    // completed and the window closed.
    void operator()(int total, std::string_view texto) const;
};

// The "Error" box of a fault: "Error Nº: " + number (ten wide) + " Linea: "
// + line (ten wide) + " Mensaje: " + text, then "No se Realizó el Proceso";
// shown with a stop icon, closing by itself after kSegundosError.
std::string textoFallaPresupuesto(int numero, int linea, std::string_view mensaje);

class Presupuesto {
public:
    explicit Presupuesto(core::Context& ctx);

    Termo termo;

    // Both return true when their work was stored. Neither asks the
    // question of the screen "Cuentas presupuestales"; PRESUPUESTO asks its
    // own.
    bool ACTUALIZAR_PRESUPUESTO();
    bool PRESUPUESTO();

private:
    void falla(const storage::Status& st, int linea);

    core::Context& m_ctx;
};

}  // namespace processes
