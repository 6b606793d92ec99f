#include "services_pont.h"

#include "services_installables.h"
#include "traces.h"

namespace {

// Until the bridge's error reporting is installed, a warning is kept in the analysis trace.
void capture_analyse(int64_t, const char* message, const char* titre, int32_t type, int32_t) {
  Trace_Analyse("%s (%d) : %s\n", titre == nullptr ? "" : titre, type,
                message == nullptr ? "" : message);
}

uint64_t sans_mode() { return 0; }
void mode_ignore(uint64_t) {}
uint32_t sans_interaction() { return 0; }
int64_t sans_fenetre_retour() { return 0; }

// Without a shell, a message box is kept in the analysis trace and answers OK.
int32_t boite_analyse(int64_t, const char* texte, const char* titre, int32_t drapeaux) {
  Trace_Analyse("%s (%d) : %s\n", titre == nullptr ? "" : titre, drapeaux,
                texte == nullptr ? "" : texte);
  return 1;
}

// The journal, the XML form of profile files, the birth-date correction and the CPS
// cryptographic library belong to other subsystems: until their owner installs them, each call
// is named in the analysis trace rather than passing for done.
void journal_date_absent(const char*, const char*) {
  Service_NonDisponible("Pont.journal_ecrire_date");
}
void journal_fichier_absent(const char*) { Service_NonDisponible("Pont.journal_ecrire_fichier"); }
void xml_absent(const char*) { Service_NonDisponible("Pont.convertir_par_en_xml"); }
void zone_laissee(uint8_t*, uint64_t) { Service_NonDisponible("Pont.corriger_date_naissance"); }
uint32_t cryptolib_absente() {
  Service_NonDisponible("Pont.charger_cryptolib");
  return 0xFFFF;
}

constexpr ServicesPont kReplis{capture_analyse,     sans_mode,
                               mode_ignore,         sans_interaction,
                               sans_fenetre_retour, boite_analyse,
                               journal_date_absent, journal_fichier_absent,
                               xml_absent,          zone_laissee,
                               cryptolib_absente};

using thelvane::runtime::Service;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "Pont",
      kReplis,
      Service{"capturer_signalement", &ServicesPont::capturer_signalement},
      Service{"mode_kob", &ServicesPont::mode_kob},
      Service{"definir_mode_kob", &ServicesPont::definir_mode_kob},
      Service{"interaction_en_cours", &ServicesPont::interaction_en_cours},
      Service{"fenetre_retour", &ServicesPont::fenetre_retour},
      Service{"boite_message", &ServicesPont::boite_message},
      Service{"journal_ecrire_date", &ServicesPont::journal_ecrire_date},
      Service{"journal_ecrire_fichier", &ServicesPont::journal_ecrire_fichier},
      Service{"convertir_par_en_xml", &ServicesPont::convertir_par_en_xml},
      Service{"corriger_date_naissance", &ServicesPont::corriger_date_naissance},
      Service{"charger_cryptolib", &ServicesPont::charger_cryptolib}};
  return f;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrite = (famille(), true);

const ServicesPont& services() { return famille().en_place(); }

}  // namespace

ServicesPont Pont_DefinirServices(const ServicesPont& n) { return famille().installer(n); }

void CapturerSignalement(int64_t fenetre, const char* message, const char* titre, int32_t type,
                         int32_t afficher) {
  services().capturer_signalement(fenetre, message, titre, type, afficher);
}

uint64_t Pont_ModeKOB() { return services().mode_kob(); }
void Pont_DefinirModeKOB(uint64_t mode) { services().definir_mode_kob(mode); }
uint32_t Pont_InteractionEnCours() { return services().interaction_en_cours(); }
int64_t Pont_FenetreRetour() { return services().fenetre_retour(); }
int32_t Pont_BoiteMessage(int64_t fenetre, const char* texte, const char* titre,
                          int32_t drapeaux) {
  return services().boite_message(fenetre, texte, titre, drapeaux);
}
void Pont_JournalEcrireDate(const char* marqueur, const char* texte) {
  services().journal_ecrire_date(marqueur, texte);
}
void Pont_JournalEcrireFichier(const char* chemin) { services().journal_ecrire_fichier(chemin); }
void Pont_ConvertirParEnXML(const char* chemin) { services().convertir_par_en_xml(chemin); }
void Pont_CorrigerDateNaissance(uint8_t* zone, uint64_t longueur) {
  services().corriger_date_naissance(zone, longueur);
}
uint32_t Pont_ChargerCryptolib() { return services().charger_cryptolib(); }
