#pragma once
// The shared medical record (DMP) requests: record existence and authorisation (patients),
// authorisation setting (habilitations), document and submission-set search (registry),
// document retrieval (repository), and a request by transaction schema named by the command
// parameter. Each service has its section of the main profile (DMP_E, DMP_A, DMP_F, DMP_R,
// DMP_<d1><d2>[<l>]: URL, Host, Body); the request copies them into [Host] and [Requete], runs
// one exchange authenticated by the CPS card whose answer the shared-record decoder turns into
// "key = value" lines, and formats those lines into the report through the tables Dmpkeys
// (label, separator code, closing code) and Dmpvals (the text shown for a value).
//
// Every request, the fixed services included, runs its exchange: the authorisation state that
// the patient access command judges is always the one of the answer just received.
//
// Retrieved documents are opened with the viewer of [Paramètres] Display_command, started
// without a shell, and only when the path names a file that the decoder wrote in the interface
// folder (a bare name under that folder, a regular file): a path read from an answer never
// chooses what is opened elsewhere.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The fixed services.
enum class ServiceDMP { TestExistence, Autorisation, RechercheDocuments, RechercheLots, Recuperation,
                        ImportDocuments };

int32_t DMP_RequeteSchema(int64_t fenetre);
int32_t DMP_PreparerTestExistence(int64_t fenetre);
int32_t DMP_PreparerAutorisation(int64_t fenetre);
int32_t DMP_PreparerRechercheDocuments(int64_t fenetre);
int32_t DMP_PreparerRechercheLots(int64_t fenetre);
int32_t DMP_PreparerRecuperation(int64_t fenetre);
int32_t DMP_PreparerImportDocuments(int64_t fenetre);
// Frees the result text when allocated; 1.
int32_t DMP_LibererResultat(int64_t fenetre);
// Formats the result text into the window.
int32_t DMP_AfficherResultat(int64_t fenetre);
// Starts the viewer on a path or an address; 1.
int32_t DMP_OuvrirFichier(const char* chemin);
// Opens "http://localhost:<port>/<application>?hidden" with the viewer; 1.
int32_t DMP_OuvrirApplicationWeb();

// Steps shared with the patient access command: the result text allocated and emptied, then the
// report header (0 when memory is short, after the error box); the exchange of a fixed service
// with its formatting (0 after the error box when the exchange failed).
int32_t DMP_PreparerResultat(int64_t fenetre);
int32_t DMP_EchangerService(int64_t fenetre, ServiceDMP service);

// The formatted text of result lines (Dmpkeys, Dmpvals of the tables folder).
std::string DMP_MiseEnForme(std::string_view resultat);
// The section and body template of a schema parameter ("X31b" gives DMP_31b and TD31b.txt);
// false when characters 2 and 3 are not both digits.
bool DMP_SchemaParametre(const char* parametre, std::string& section, std::string& modele);
// The documents to open in a retrieval's result: the values of the Fichier_mis_en_forme and
// Fichier_inclus lines that name a regular file directly in the interface folder.
std::vector<std::string> DMP_DocumentsRecus(std::string_view resultat);

// The exchange and the viewer, swapped by tests.
struct ServicesDMP {
  int (*echanger)(char* resultat, int32_t taille);
  bool (*lancer)(const std::vector<std::string>& commande, const std::string& adresse);
};
ServicesDMP DMP_DefinirServices(const ServicesDMP& services);

// Commands 501 to 509, 521, 522 and 531.
void DMP_Installer();
