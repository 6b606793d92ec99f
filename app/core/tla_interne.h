#pragma once
// What the terminal's three units share: texts, traces, profile keys, zone fields and files.
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tla.h"

// The services in place (installed or fallback).
const ServicesTLA& tla_services();

// Commands 305 to 308.
void TLA_CommandeFactures(int64_t fenetre, CodeCommande code);
void TLA_CommandeDechargement(int64_t fenetre, CodeCommande code);
void TLA_DechargerFSETLA(int64_t fenetre);

namespace tla {

inline constexpr int32_t kChampMessage = 2;
inline constexpr int32_t kChampErreur = 3;
inline constexpr int32_t kDrapeauErreur = 8;
inline constexpr int32_t kDrapeauAvertissement = 3;
inline constexpr uint64_t kTailleZone = 4194304;
inline constexpr std::size_t kMaxFichiers = 4096;

const char* profil();
std::string lire(const char* section, const char* cle, const char* defaut = "",
                 std::size_t taille = 128, const char* fichier = nullptr);
void ecrire(const char* section, const char* cle, const char* valeur, const char* fichier);

void ligne_etat(int64_t fenetre, const std::string& texte);
void ligne_erreur(int64_t fenetre, const std::string& texte);
void erreur(int64_t fenetre, const std::string& message, const std::string& titre);
void avertissement(int64_t fenetre, const std::string& message, const std::string& titre);
void tracer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tracer_texte(const std::string& texte);
void tracer_zone(const uint8_t* zone, uint64_t longueur);

std::optional<std::string> champ(const uint8_t* zone, uint64_t longueur, int32_t g, int32_t o,
                                 int32_t n);
int32_t occurrences(const uint8_t* zone, uint64_t longueur, int32_t g);

// Practitioner identity of the profile ("PS": Identifiant, replaced by Numéro_RP, 8
// characters) and invoicing number (Numéro_RP + Clé_RP, else Identifiant, 9 characters).
std::string identite_ps();
std::string numero_facturation();
bool prescripteur_hors_21();

// Speciality classes: prescriber (PR) and auxiliary (AM) by their fixed code lists or by
// table "Specialx"; dental and radiology by their fixed lists.
bool specialite_pr(int32_t code);
bool specialite_am(int32_t code);
bool specialite_dentaire(int32_t code);
bool specialite_radiologue(int32_t code);
int32_t specialite();

// Puts the card side's reader resources and CPS re-reading in place (start-up).
void installer_carte();
void lire_ressource_ps(char* tampon);
void lire_ressource_lecteur(char* tampon);
inline constexpr std::size_t kTailleRessource = 64;

// A command sent by a host program ends host mode with its result.
void fin_hote(int64_t fenetre, char lettre, const char* texte);
bool commande_hote();
// A host program's terminal request (command mode with the interaction bit of letter 'B'); its
// answer 'B' with an empty text, the bit cleared (nothing outside such a request).
inline constexpr uint64_t kBitTerminal = 0x8000;
bool demande_terminal_hote();
void repondre_terminal(int64_t fenetre);
bool garde_carte(int64_t fenetre, const std::string& titre);
// The CPS holder code (13 bytes): with `verifier`, a set code is kept only when it is 4
// digits; an empty code becomes "L" when it is typed on the reader (Code_au_lecteur), else
// is asked for; "L" becomes empty (typed on the reader).
void preparer_code_porteur(int64_t fenetre, char* code, bool verifier);
// Wipes a buffer that held a holder code, in a way the compiler keeps even when the buffer is
// not read again.
void effacer_code(char* code, std::size_t taille);
// The journal's dated entry.
void journal(int64_t fenetre, const std::string& texte);

// Files of the invoice folder.
std::string dossier_factures();
// Paths matching "*<extension>" in the folder, by decreasing size, at most `maximum`.
std::vector<std::string> lister(const std::string& dossier, const char* extension,
                                std::size_t maximum);
bool existe(const std::string& chemin);
std::optional<std::string> lire_fichier(const std::string& chemin);
// Writes the file whole and synced (temporary file, sync, rename); false when it failed.
bool ecrire_fichier_sur(const std::string& chemin, const std::string& octets);
// The index of an invoice path: its extension replaced by ".hif".
std::string chemin_index(const std::string& facture);
// The id of an invoice path: the digits after "File" up to the extension.
std::string id_facture(const std::string& chemin);
// An invoice id from outside (the terminal): 1 to 9 digits, nothing that could leave the folder.
bool id_valide(const std::string& id);
// The section of an invoice index: the id on 9 digits.
std::string id9(const std::string& id);
// The index key `cle` of the invoice.
std::string cle_index(const std::string& index, const std::string& id, const char* cle);
// Writes the index file back to disk at once.
bool vider_index(const std::string& index);

// A zone of the groups format that grows when a group does not fit (up to a bound).
class ZoneExtensible {
 public:
  ZoneExtensible() = default;
  ~ZoneExtensible();
  ZoneExtensible(const ZoneExtensible&) = delete;
  ZoneExtensible& operator=(const ZoneExtensible&) = delete;
  bool allouer(uint64_t capacite);
  // Appends a group holding the fields; false (zone unchanged) when it cannot be placed.
  bool ajouter(int32_t id, const std::vector<std::string>& champs);
  uint8_t* donnees() const { return donnees_; }
  uint64_t utilise() const { return utilise_; }
  // Hands the bytes over (the caller frees them with Appel_KOB_LibererZoneMem).
  uint8_t* ceder();

 private:
  bool agrandir(uint64_t besoin);
  uint8_t* donnees_ = nullptr;
  uint64_t capacite_ = 0;
  uint64_t utilise_ = 0;
};

}  // namespace tla
