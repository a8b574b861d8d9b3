/*
 * Builds and frees a malloc'd argument vector from an open text file, growing it eight slots at a
 * time. A failed allocation during reading ends it early and keeps the arguments gathered so far.
 */
#include "main/cmdline_file.h"

#include <cstdlib>
#include <cstring>

int read_cmdline(FILE *p_file, char *p_program, char ***r_argv) {
	*r_argv = nullptr;
	int capacity = 8;
	int count = 0;
	char **args = static_cast<char **>(malloc(sizeof(char *) * (size_t)capacity));
	if (!args) {
		return 0;
	}
	args[count++] = p_program;

	char line[256];
	while (true) {
		if (count == capacity) {
			char **grown = static_cast<char **>(realloc(args, sizeof(char *) * (size_t)(capacity + 8)));
			if (!grown) {
				break;
			}
			args = grown;
			capacity += 8;
		}
		if (!fgets(line, sizeof(line), p_file)) {
			break;
		}
		if (line[0] == 0 || line[0] == '\n' || line[0] == '\r') {
			break;
		}
		size_t length = strlen(line);
		if (length > 0 && line[length - 1] == '\n') {
			line[--length] = 0;
			if (length > 0 && line[length - 1] == '\r') {
				line[--length] = 0;
			}
		}
		char *copy = static_cast<char *>(malloc(length + 1));
		if (!copy) {
			break;
		}
		memcpy(copy, line, length + 1);
		args[count++] = copy;
	}
	// Full here only after the growth inside the loop failed, since every other exit follows a
	// passed capacity check. With 8 of 8 slots used, the closing null would land in args[8], past
	// the end.
	if (count == capacity) {
		char **grown = static_cast<char **>(realloc(args, sizeof(char *) * (size_t)(capacity + 8)));
		if (!grown) {
			// No room for the terminator: give up the last argument.
			free(args[--count]);
		} else {
			args = grown;
		}
	}
	args[count] = nullptr;
	*r_argv = args;
	return count;
}

void free_cmdline(int p_argc, char **p_argv) {
	if (!p_argv) {
		return;
	}
	for (int i = 1; i < p_argc; i++) {
		free(p_argv[i]);
	}
	free(p_argv);
}
