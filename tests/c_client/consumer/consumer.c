/* Generates a PAT through the installed library and checks what came back. */
#include <stdio.h>

#include <sectab/tables/pat.h>

int main(void) {
  sectab_pat_t pat;
  sectab_psi_section_t *chain;
  int ok;
  sectab_InitPAT(&pat, 1, 0, 1);
  if (sectab_PATAddProgram(&pat, 1, 0x100) == NULL) return 1;
  chain = sectab_GenPATSections(&pat, 0);
  sectab_EmptyPAT(&pat);
  ok = chain != NULL && chain->p_next == NULL && chain->i_length == 13 && sectab_ValidPSISection(chain) == 1;
  sectab_DeletePSISections(chain);
  printf("consumer: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
